// record_png.cpp -- directory recordings: every frame as a numbered PNG at its native size
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/png.h"
#include "host/record.h"

namespace host::record {
namespace {

class PngDirectoryWriter final : public Writer {
public:
    explicit PngDirectoryWriter(std::string directory) : directory_(std::move(directory)) {
        while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
    }

    bool Write(const pc::Frame& frame, int64_t, std::string& error) override {
        if (index_ == 0 && mkdir(directory_.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create " + directory_ + ": " + std::strerror(errno);
            return false;
        }
        return WritePng(frame, directory_ + "/" + PngName(index_++), error);
    }

    bool Close(int64_t, std::string&) override { return true; }

private:
    std::string directory_;
    uint64_t index_ = 0;
};

}  // namespace

std::unique_ptr<Writer> MakePngDirectoryWriter(const std::string& directory) {
    return std::make_unique<PngDirectoryWriter>(directory);
}

}  // namespace host::record
