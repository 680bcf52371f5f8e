// make_icon.cpp -- make-icon PICTURE SIZE OUT.png: the desktop icon, a square of the stored picture
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include "tools/pack/pack_error.h"
#include "tools/pack/picture_convert.h"
#include "tools/pack/show_file.h"

namespace {

// The sun, the boat and the light on the water: the part of the bay that stays
// recognisable at 48 x 48.
constexpr int kCropLeft = 240;
constexpr int kCropTop = 110;
constexpr int kCropSide = 320;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make-icon PICTURE SIZE OUT.png\n");
        return 64;
    }
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > kCropSide) {
        std::fprintf(stderr, "make-icon: SIZE must be 16 to %d\n", kCropSide);
        return 64;
    }
    try {
        const pack::RgbImage screen = pack::FitToScreen(pack::LoadImageFile(pack::ReadWholeFile(argv[1], {pack::kMaxPictureFileBytes, "a picture"}), argv[1]));
        const uint8_t* corner = &screen.rgb[(static_cast<size_t>(kCropTop) * screen.width + kCropLeft) * 3];
        std::vector<uint8_t> icon(static_cast<size_t>(size) * size * 3);
        // Scaled in linear light, as the packer scales pictures.
        if (!stbir_resize_uint8_srgb(corner, kCropSide, kCropSide, screen.width * 3, icon.data(), size, size, size * 3,
                                     3, STBIR_ALPHA_CHANNEL_NONE, 0)) {
            std::fprintf(stderr, "make-icon: scaling failed\n");
            return 2;
        }
        if (!stbi_write_png(argv[3], size, size, 3, icon.data(), size * 3)) {
            std::fprintf(stderr, "make-icon: cannot write %s\n", argv[3]);
            return 3;
        }
    } catch (const pack::PackError& e) {
        std::fprintf(stderr, "make-icon: %s\n", e.what());
        return e.ExitCode();
    }
    return 0;
}
