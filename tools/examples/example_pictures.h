// example_pictures.h -- the photographs and pixel art of the README's examples, made in code
//
// Stand-ins for what a user packs: a 16:10 photograph of a white flower on
// green bokeh, a 3:4 portrait (black bars left and right on the screen) and
// a 16 x 16 sprite. Each is the same, byte for byte, on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace examples {

struct Picture {
    std::string name;            // file name without extension
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;    // row by row, 3 bytes a pixel
};

Picture FlowerOnBokeh();   // 1280 x 800
Picture Portrait();        // 600 x 800
Picture Sprite();          // 16 x 16

std::vector<Picture> AllPictures();

}  // namespace examples
