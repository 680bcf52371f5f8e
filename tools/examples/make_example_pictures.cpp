// make_example_pictures.cpp -- writes the README's example pictures as PNGs
// usage: make-example-pictures DIR   (DIR/flower.png, DIR/portrait.png, DIR/sprite.png)
#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>

#include "tools/examples/example_pictures.h"

// Makes all the pictures in memory, then writes them one by one and prints each path once its file
// is written. The first failed write ends the run with 73 and leaves earlier files in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-example-pictures DIR\n");
        return 64;
    }
    for (const auto& p : examples::AllPictures()) {
        const std::string path = std::string(argv[1]) + "/" + p.name + ".png";
        // Rows are packed without padding, hence the stride.
        if (!stbi_write_png(path.c_str(), p.width, p.height, 3, p.rgb.data(), p.width * 3)) {
            std::fprintf(stderr, "make-example-pictures: %s: cannot write\n", path.c_str());
            return 73;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
