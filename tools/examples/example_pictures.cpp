// example_pictures.cpp -- the photographs and pixel art of the README's examples, made in code
#include "tools/examples/example_pictures.h"

#include <algorithm>
#include <cmath>

namespace examples {
namespace {

// A fixed generator, so that every run makes the same pictures.
struct Random {
    // The seed at first, then the last value drawn. The multiplication wraps at 32 bits, which is
    // part of the sequence.
    uint32_t state;
    double Next() {
        state = state * 1664525u + 1013904223u;
        // Takes the upper 24 bits, as the low bits of such a generator repeat quickly. The result
        // is at least 0 and below 1: seed 12 gives 4038587 / 16777216, about 0.241.
        return (state >> 8) / double(1 << 24);
    }
    double Between(double lo, double hi) { return lo + (hi - lo) * Next(); }
};

// Pictures are drawn in linear light, 0 to 1 a channel, then stored as sRGB.
struct Canvas {
    int width, height;
    // Row by row, three values a pixel, all black at first.
    std::vector<double> light;
    Canvas(int w, int h) : width(w), height(h), light(size_t(w) * h * 3, 0.0) {}
    // Does not check its arguments: callers clip x and y to the canvas first.
    double* At(int x, int y) { return &light[(size_t(y) * width + x) * 3]; }
    void Blend(int x, int y, const double colour[3], double cover) {
        double* p = At(x, y);
        // Moves each channel towards the colour by the share `cover`: 0.2 towards 0.8 at 0.25
        // gives 0.35. A cover of 1 replaces what was there.
        for (int c = 0; c < 3; ++c) p[c] += (colour[c] - p[c]) * cover;
    }
    // A soft disc: full inside radius - edge, fading out to radius.
    void Disc(double cx, double cy, double radius, double edge, const double colour[3], double opacity) {
        // The box around the disc, cut to the canvas. A disc wholly outside leaves an empty range,
        // so the loops draw nothing.
        const int x0 = std::max(0, int(cx - radius)), x1 = std::min(width - 1, int(cx + radius) + 1);
        const int y0 = std::max(0, int(cy - radius)), y1 = std::min(height - 1, int(cy + radius) + 1);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // Measured from the pixel's centre. With radius 48 and edge 6, a distance of 45
                // gives half cover. The edge is a divisor and has to be above zero.
                const double cover = std::clamp((radius - d) / edge, 0.0, 1.0);
                if (cover > 0) Blend(x, y, colour, cover * opacity);
            }
        }
    }
    // A soft ellipse turned by `angle` radians.
    void Ellipse(double cx, double cy, double rx, double ry, double angle, double edge, const double colour[3]) {
        // The larger radius bounds the ellipse at every angle, so the box needs no trigonometry.
        const double r = std::max(rx, ry);
        const double ca = std::cos(angle), sa = std::sin(angle);
        for (int y = std::max(0, int(cy - r)); y <= std::min(height - 1, int(cy + r) + 1); ++y) {
            for (int x = std::max(0, int(cx - r)); x <= std::min(width - 1, int(cx + r) + 1); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                // Turns the offset into the ellipse's own axes and scales it so that the outline
                // lies at length 1.
                const double u = (dx * ca + dy * sa) / rx, v = (-dx * sa + dy * ca) / ry;
                // Only an estimate of the distance to the outline, exact along the short axis. For
                // radii 105 and 42, an edge of 3 fades over 3 pixels at the sides but 7.5 at the
                // tips.
                const double d = (1.0 - std::sqrt(u * u + v * v)) * std::min(rx, ry);
                const double cover = std::clamp(d / edge, 0.0, 1.0);
                if (cover > 0) Blend(x, y, colour, cover);
            }
        }
    }
    // Takes the generator by reference, so the grain continues the picture's own sequence, one
    // draw for each channel value.
    Picture Store(const std::string& name, Random& grain, double grain_amount) const {
        Picture p{name, width, height, std::vector<uint8_t>(light.size())};
        for (size_t i = 0; i < light.size(); ++i) {
            // The grain scales the light, so black stays black: an amount of 0.10 gives factors
            // from 0.95 to 1.05. The clamp keeps the byte below from wrapping.
            const double l = std::clamp(light[i] * (1.0 + grain_amount * (grain.Next() - 0.5)), 0.0, 1.0);
            // The sRGB curve, straight near black and a power above: linear 0.5 becomes 0.735,
            // stored as 188.
            const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            p.rgb[i] = uint8_t(std::lround(s * 255));
        }
        return p;
    }
};

}  // namespace

Picture FlowerOnBokeh() {
    Canvas canvas(1280, 800);
    Random random{12};
    // Dark green foliage, lighter towards the top.
    for (int y = 0; y < canvas.height; ++y) {
        const double t = double(y) / canvas.height;
        const double colour[3] = {0.01 + 0.02 * (1 - t), 0.06 + 0.10 * (1 - t), 0.01};
        for (int x = 0; x < canvas.width; ++x) canvas.Blend(x, y, colour, 1.0);
    }
    // Out-of-focus lights in greens and yellow-greens, thickest in the lower half.
    for (int i = 0; i < 140; ++i) {
        // The square root crowds the lights downwards: a draw of 0.25 already lands on row 400, so
        // three in four fall in the lower half. Each light takes seven draws in a fixed order;
        // adding or moving one changes all that follows.
        const double y = canvas.height * std::sqrt(random.Next());
        const double x = random.Between(-40, canvas.width + 40);
        const double radius = random.Between(18, 80);
        const double warm = random.Next();
        const double colour[3] = {0.05 + 0.45 * warm * warm, random.Between(0.25, 0.75), 0.02 + 0.05 * random.Next()};
        canvas.Disc(x, y, radius, radius * 0.25, colour, random.Between(0.35, 0.8));
    }
    // The flower: eight white petals round a yellow heart, on a green stem.
    const double stem[3] = {0.05, 0.22, 0.03};
    // One small ellipse a row, drifting right by 0.08 pixels each time. Drawn before the petals,
    // which cover its top.
    for (int y = 400; y < canvas.height; ++y) canvas.Ellipse(640 + (y - 400) * 0.08, y, 7, 3, 0, 2, stem);
    for (int k = 0; k < 8; ++k) {
        const double a = k * 3.14159265 / 4 + 0.2;
        const double white[3] = {0.86, 0.85, 0.80 - 0.05 * (k % 2)};
        // Each petal reaches 10 pixels past the flower's centre, so they overlap there; the heart,
        // drawn last, hides the joins.
        canvas.Ellipse(640 + std::cos(a) * 95, 360 + std::sin(a) * 95, 105, 42, a, 3, white);
    }
    const double heart[3] = {0.85, 0.55, 0.04};
    canvas.Disc(640, 360, 48, 6, heart, 1.0);
    return canvas.Store("flower", random, 0.10);
}

Picture Portrait() {
    Canvas canvas(600, 800);
    Random random{34};
    // Blue-grey studio background, brighter behind the head.
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            // The farthest corner is 583 pixels away, so d stays below 1 and no channel turns
            // negative.
            const double d = std::hypot(x - 300.0, y - 300.0) / 600.0;
            const double colour[3] = {0.10 - 0.06 * d, 0.13 - 0.07 * d, 0.20 - 0.10 * d};
            canvas.Blend(x, y, colour, 1.0);
        }
    }
    const double skin[3] = {0.62, 0.36, 0.24};
    canvas.Ellipse(300, 540, 46, 80, 0, 3, skin);   // neck
    const double sweater[3] = {0.45, 0.04, 0.05};
    // Centred below the canvas: only the upper part shows, from row 600 down, as shoulders.
    canvas.Ellipse(300, 840, 300, 240, 0, 4, sweater);
    const double collar[3] = {0.75, 0.72, 0.65};
    canvas.Ellipse(300, 610, 62, 16, 0, 3, collar);
    // Skin again over the collar's upper part, leaving its lower rim visible.
    canvas.Ellipse(300, 590, 46, 14, 0, 3, skin);
    const double hair[3] = {0.06, 0.03, 0.015};
    canvas.Ellipse(300, 300, 150, 185, 0, 6, hair);
    // Painted over the hair, which stays visible 70 pixels deep above the face and 32 at each
    // side.
    canvas.Ellipse(300, 340, 118, 155, 0, 4, skin);
    const double eye[3] = {0.03, 0.03, 0.05};
    canvas.Ellipse(255, 320, 16, 8, 0, 2, eye);
    canvas.Ellipse(345, 320, 16, 8, 0, 2, eye);
    const double lips[3] = {0.45, 0.10, 0.10};
    canvas.Ellipse(300, 430, 34, 10, 0, 3, lips);
    return canvas.Store("portrait", random, 0.06);
}

Picture Sprite() {
    // A mushroom: outline, red cap with white spots, pale stem.
    static const char* const rows[16] = {
        "................", ".....kkkkkk.....", "...kkrrwwrrkk...", "..krrrwwwwrrrk..",
        ".krwwrrwwrrrrrk.", ".krwwrrrrrrwwrk.", "krrrrrrrrrwwwrrk", "krrwwrrrrrwwwrrk",
        "krwwwwrrrrrwrrrk", "kkrrrrkkkkrrrrkk", ".kkkkpppppkkkkk.", "....kpkppkpk....",
        "....kpkppkpk....", "....kppppppk....", ".....kkkkkk.....", "................",
    };
    Picture p{"sprite", 16, 16, std::vector<uint8_t>(16 * 16 * 3)};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t c[3] = {40, 120, 220};   // sky
            // A dot matches no case and keeps the sky colour. These bytes go straight into the
            // picture, without the canvas's curve or grain.
            switch (rows[y][x]) {
                case 'k': c[0] = 20, c[1] = 16, c[2] = 24; break;
                case 'r': c[0] = 214, c[1] = 36, c[2] = 40; break;
                case 'w': c[0] = 248, c[1] = 244, c[2] = 236; break;
                case 'p': c[0] = 240, c[1] = 208, c[2] = 168; break;
            }
            std::copy_n(c, 3, &p.rgb[size_t(y * 16 + x) * 3]);
        }
    }
    return p;
}

// Each picture seeds its own generator, so changing one leaves the others as they were.
std::vector<Picture> AllPictures() { return {FlowerOnBokeh(), Portrait(), Sprite()}; }

}  // namespace examples
