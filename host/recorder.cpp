// recorder.cpp -- recording front end (not yet written)
#include "host/front_end.h"

namespace host {

std::unique_ptr<FrontEnd> MakeRecorder(const RecordOptions&, std::string& error) {
    error = "recording is not available yet";
    return nullptr;
}

}  // namespace host
