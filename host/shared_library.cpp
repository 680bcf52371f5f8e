// shared_library.cpp -- a shared library opened when first used, and the functions taken from it
#include "host/shared_library.h"

#include <dlfcn.h>

namespace host {

// Tries names_ in order and keeps the first handle that opens. When none does, the reason quotes
// the first dlopen error, the one for the preferred runtime file.
void SharedLibrary::Open() {
    std::string first_error;
    for (const char* name : names_) {
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle_) break;
        if (first_error.empty()) first_error = dlerror();
    }
    if (!handle_) {
        why_ = std::string(what_) + " cannot be loaded (" + first_error + ")";
        return;
    }
    resolve_(*this);
    // Symbol leaves a reason in why_ for a missing function, so an empty why_ here means that
    // resolve_ found them all.
    if (why_.empty()) loaded_ = true;
}

void* SharedLibrary::Symbol(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (!symbol && why_.empty()) {
        why_ = std::string(what_) + " cannot be loaded (" + name + " is missing from " + names_.front() + ")";
    }
    return symbol;
}

bool SharedLibrary::Load(std::string& why) {
    std::call_once(once_, [this] { Open(); });
    if (!loaded_) why = why_;
    return loaded_;
}

bool SharedLibrary::Loaded() { return loaded_; }

}  // namespace host
