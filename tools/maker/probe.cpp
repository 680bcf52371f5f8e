// probe.cpp -- velmora-pack's picture conversion under node: probe PICTURE OUT [dither] [share-255]
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/pack/pack_error.h"
#include "tools/pack/picture_convert.h"
#include "tools/pack/show_file.h"

// Runs the packer's conversion on one picture file and writes the result, turning a PackError into
// its message on stderr and its exit code.
int main(int argc, char** argv) {
    if (argc < 3) return 64;
    pack::PictureOptions options;
    for (int i = 3; i < argc; ++i) {
        // Each word sets its own field, so order and repeats do not matter; an unmatched word is
        // passed over.
        if (!std::strcmp(argv[i], "dither")) options.dither = true;
        if (!std::strcmp(argv[i], "share-255")) options.share_255 = true;
        if (!std::strcmp(argv[i], "plain")) options.band = pack::Band::Plain;
        if (!std::strcmp(argv[i], "as-is")) options.palette_order = pack::PaletteOrder::AsIs;
        if (!std::strcmp(argv[i], "smooth")) options.scale = pack::Scale::Smooth;
    }
    try {
        const auto bytes = pack::ReadWholeFile(argv[1]);
        const auto gif = pack::ConvertPicture(bytes, argv[1], options);
        // Comes last, so a PackError while reading or converting leaves OUT untouched.
        pack::WriteFileAtomically(argv[2], gif, 0644);
    } catch (const pack::PackError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return e.ExitCode();
    }
    return 0;
}
