// png.cpp -- frames to PNG through libpng (loaded at the first PNG written)
#include "host/png.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/pending_file.h"
#include "host/png_library.h"

namespace host {

namespace {

// libpng reports through these instead of its own lines on stderr, so that a
// failure gives one line, with the system's reason where there is one.
struct Output {
    FILE* file = nullptr;
    int write_errno = 0;
    const char* png_message = nullptr;
};

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Output*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, length, out->file) != length) {
        out->write_errno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

void OnFlush(png_structp png) {
    auto* out = static_cast<Output*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(out->file) != 0) {
        out->write_errno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

void OnError(png_structp png, png_const_charp message) {
    auto* out = static_cast<Output*>(png_get_error_ptr(png));
    out->png_message = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

namespace {

// Encodes the frame into the open descriptor, which it closes; false and the reason.
bool Encode(const pc::Frame& frame, int fd, std::string& reason) {
    if (!LoadPng(reason)) {
        close(fd);
        return false;
    }
    Output out;
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        reason = std::strerror(errno);
        close(fd);
        return false;
    }
    const auto fail = [&](const std::string& why) {
        std::fclose(out.file);
        reason = why;
        return false;
    };
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return fail("out of memory");
    }
    std::vector<png_byte> row(size_t(frame.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(out.write_errno ? std::strerror(out.write_errno)
                                    : out.png_message ? out.png_message : "libpng failed");
    }
    png_set_write_fn(png, &out, OnWrite, OnFlush);
    png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y) {
        const uint32_t* src = frame.pixels.data() + size_t(y) * size_t(frame.width);
        for (int x = 0; x < frame.width; ++x) {
            row[size_t(x) * 3 + 0] = png_byte(src[x] >> 16);
            row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
            row[size_t(x) * 3 + 2] = png_byte(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    errno = 0;
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) {
        const int saved = errno;
        return fail(std::strerror(saved ? saved : EIO));
    }
    if (std::fclose(out.file) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool WritePng(const pc::Frame& frame, const std::string& path, std::string& error) {
    // A device (/dev/stdout) is written as it is; a file by way of a hidden one.
    if (IsDeviceName(path)) {
        // A FIFO that nobody reads is refused, not waited for.
        const int fd = OpenDevice(path);
        std::string reason;
        if (fd < 0 || !Encode(frame, fd, reason)) {
            error = "cannot write " + path + ": " + (fd < 0 ? std::strerror(errno) : reason);
            return false;
        }
        return true;
    }
    PendingFile file(path);
    const int fd = file.Create(error);
    if (fd < 0) return false;
    std::string reason;
    if (!Encode(frame, fd, reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    return file.Commit(error);
}

std::string WriteNewPng(const pc::Frame& frame, const std::function<std::string(int)>& name, std::string& error) {
    PendingFile file(name(1));
    const int fd = file.Create(error);
    if (fd < 0) return {};
    std::string reason;
    if (!Encode(frame, fd, reason)) {
        error = "cannot write " + file.Path() + ": " + reason;
        return {};
    }
    for (int attempt = 1;; ++attempt) {
        file.Rename(name(attempt));
        if (file.Commit(error, false)) return file.Path();
        if (file.Created() && attempt < 1000) continue;   // the name is taken: the next one
        return {};
    }
}

}  // namespace host
