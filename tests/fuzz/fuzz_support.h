// fuzz_support.h -- what the fuzz targets share: a private working directory, the program file, failing loudly
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz {

// A fresh directory on a memory file system as the working directory of this
// process (each fuzzing worker has its own), removed at exit. Called from
// LLVMFuzzerInitialize before libFuzzer reads its arguments: relative corpus
// and input paths are made absolute, and crash inputs still land in the
// directory the fuzzer was started from unless -artifact_prefix says otherwise.
// (For -fork and -jobs, start the fuzzer by its absolute path: libFuzzer
// starts it again by argv[0], which it does not let us change.)
inline void EnterPrivateDirectory(int* argc, char*** argv) {
    static std::filesystem::path dir;
    if (!dir.empty()) return;
    const std::filesystem::path started_in = std::filesystem::current_path();
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    bool has_artifact_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (a.rfind("-artifact_prefix=", 0) == 0) has_artifact_prefix = true;
        if (i > 0 && !a.empty() && a[0] != '-') a = (started_in / a).string();
        args.push_back(a);
    }
    if (!has_artifact_prefix) args.push_back("-artifact_prefix=" + started_in.string() + "/");
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = int(args.size());
    *argv = pointers.data();

    const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/velmora-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    dir = pattern;
    std::filesystem::current_path(dir);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
}

// The program file the show opens, in the working directory.
inline void WriteProgramFile(std::span<const uint8_t> bytes, const char* name = "velmora.EXE") {
    std::FILE* f = std::fopen(name, "wb");
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fclose(f) != 0) {
        std::perror(name);
        std::abort();
    }
}

// A broken promise: say which, and crash so that the fuzzer keeps the input.
// The test suite's replay of the corpus throws instead.
inline bool throw_on_failure = false;

struct CheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(const std::string& what) {
    if (throw_on_failure) throw CheckFailed(what);
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

inline uint64_t Hash(std::span<const uint8_t> bytes, uint64_t h = 1469598103934665603ull) {
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace fuzz
