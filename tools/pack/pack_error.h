// pack_error.h -- failures of velmora-pack and the exit codes they end with
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace pack {

// Documented in velmora-pack --help.
enum ExitCode : int {
    kExitOk = 0,
    kExitNotAShow = 1,       // --info: the file cannot be a show
    kExitBadInput = 2,       // an input file is missing, unreadable or malformed
    kExitCannotWrite = 3,    // the output file cannot be written
    kExitUsage = 64,         // wrong command line
};

// Lines() holds one or more complete lines, without a final line end, whole:
// what() stops at a zero byte an echoed input may hold.
class PackError : public std::runtime_error {
public:
    PackError(int exit_code, const std::string& lines) : std::runtime_error(lines), exit_code_(exit_code), lines_(lines) {}
    int ExitCode() const { return exit_code_; }
    const std::string& Lines() const { return lines_; }

private:
    int exit_code_;
    std::string lines_;
};

// The faults found in one input file: the first kShown lines kept, the rest
// counted, so that a file of any size gives at most kShown + 2 lines (with
// the summary, which is always shown).
class FaultList {
public:
    static constexpr size_t kShown = 20;
    explicit FaultList(std::string source_name) : name_(std::move(source_name)) {}

    void Add(const std::string& line) {
        if (count_++ < kShown) lines_ += (lines_.empty() ? "" : "\n") + line;
    }
    // Makes the line only when it is shown: a file of faults is counted quickly.
    template <class MakeLine>
    void AddMade(MakeLine&& make) {
        if (count_ < kShown) Add(make());
        else ++count_;
    }
    // Faults known only by their number, after at least kShown others.
    void AddUnlisted(size_t n) { count_ += n; }
    // A line about the whole file, such as its length: shown last, whatever the count.
    void Summary(const std::string& line) { summary_ = line; }
    size_t Count() const { return count_; }
    // Throws the list as a PackError (kExitBadInput) when it holds a fault.
    void ThrowIfAny() const {
        if (count_ == 0 && summary_.empty()) return;
        std::string all = lines_;
        if (count_ > kShown) all += "\n" + name_ + ": and " + std::to_string(count_ - kShown) + " more";
        if (!summary_.empty()) all += (all.empty() ? "" : "\n") + summary_;
        throw PackError(kExitBadInput, all);
    }

private:
    std::string name_;
    std::string lines_;
    std::string summary_;
    size_t count_ = 0;
};

}  // namespace pack
