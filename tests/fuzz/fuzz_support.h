// fuzz_support.h -- what the fuzz targets share: a private folder as the DOS drive, the program file, failing loudly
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

namespace fuzz {

// A fresh folder on a memory file system as the DOS drive of this process's
// checks (each fuzzing worker has its own), made at the first call and
// removed at exit. The working directory stays where the fuzzer was started,
// and with it the corpus and artifact paths on its command line.
inline const std::string& ProgramDrive() {
    static std::string dir;
    if (dir.empty()) {
        const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/velmora-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ProgramDrive(), ignored);
        });
    }
    return dir;
}

// The program file the show opens, at the root of ProgramDrive().
inline void WriteProgramFile(std::span<const uint8_t> bytes, const char* name = "velmora.EXE") {
    const std::string path = ProgramDrive() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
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
