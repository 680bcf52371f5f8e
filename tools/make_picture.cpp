// make_picture.cpp -- renders the stored picture: a sunset over a bay
//
// make-picture OUTPUT.gif
//
// A low sun between two headlands, streaks of cloud lit from below, the sun's
// path across the sea, and a dark, calm beach at the bottom, where the ticker
// runs (screen lines 419 to 458). Rendered with 4 x 4 samples per pixel,
// reduced to 255 colours (index 255 stays unused: the ticker cycles it) and
// sorted dark to bright, so that the fade-in, which lights the palette one
// entry at a time in index order, brings the scene up from the shadows to
// the sun. Written as GIF87a: 640 x 480, global table of 256 entries, minimum
// code size 8, no extension blocks. The output is the same on every run.
#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSamples = 4;          // per axis
constexpr int kPictureColours = 255; // index 255 is the ticker's
constexpr double kHorizon = 292.0;
constexpr double kShore = 408.0;     // the beach begins below the ticker's top line
constexpr double kSunX = 428.0;
constexpr double kSunY = 258.0;
constexpr double kSunRadius = 25.0;

struct Colour {
    double r = 0, g = 0, b = 0;
};
Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Colour Mix(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double Smooth(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Value noise on an integer lattice, hashed: no state, the same everywhere.
double Hash(int x, int y, int seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

double Noise(double x, double y, int seed) {
    const int xi = int(std::floor(x));
    const int yi = int(std::floor(y));
    const double fx = x - xi, fy = y - yi;
    const double u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy);
    const double a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed);
    const double c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * u) * (1 - v) + (c + (d - c) * u) * v;
}

double Fbm(double x, double y, int seed, int octaves) {
    double sum = 0, amplitude = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise(x, y, seed + i * 17);
        norm += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / norm;
}

// The sky's colour from the zenith down to the horizon, t from 0 to 1.
Colour SkyGradient(double t) {
    static constexpr std::array<std::pair<double, Colour>, 7> kStops{{
        {0.00, {12, 16, 52}},
        {0.22, {34, 34, 88}},
        {0.45, {92, 56, 118}},
        {0.64, {176, 86, 112}},
        {0.80, {232, 126, 88}},
        {0.92, {250, 172, 92}},
        {1.00, {255, 206, 132}},
    }};
    t = Clamp01(t);
    for (size_t i = 1; i < kStops.size(); ++i) {
        if (t <= kStops[i].first) {
            const double k = (t - kStops[i - 1].first) / (kStops[i].first - kStops[i - 1].first);
            return Mix(kStops[i - 1].second, kStops[i].second, Smooth(0, 1, k));
        }
    }
    return kStops.back().second;
}

Colour SunGlow(double x, double y) {
    const double d = std::hypot(x - kSunX, (y - kSunY) * 1.15);
    const double inner = std::exp(-std::max(0.0, d - kSunRadius) / 34.0);
    const double halo = std::exp(-d / 190.0);
    return Colour{255, 196, 120} * (0.55 * inner) + Colour{255, 140, 80} * (0.22 * halo);
}

Colour Sky(double x, double y) {
    Colour c = SkyGradient(y / kHorizon) + SunGlow(x, y);

    // Faint stars where the sky is darkest.
    if (y < 120) {
        const int cx = int(x / 11), cy = int(y / 11);
        const double h = Hash(cx, cy, 7);
        if (h > 0.93) {
            const double sx = cx * 11 + 11 * Hash(cx, cy, 8), sy = cy * 11 + 11 * Hash(cx, cy, 9);
            const double d = std::hypot(x - sx, y - sy);
            const double k = (1 - Smooth(0.0, 0.9, d)) * (h - 0.93) / 0.07 * (1 - y / 120);
            c = Mix(c, Colour{236, 232, 255}, 0.85 * k);
        }
    }

    // Long streaks of cloud, lit from below by the low sun.
    const double band = Smooth(40, 95, y) * (1 - Smooth(200, 246, y));
    if (band > 0) {
        const double wx = x / 210.0, wy = y / 15.0;
        const double warp = Fbm(wx * 0.7, wy * 0.5, 31, 3);
        const double n = Fbm(wx + 1.7 * warp, wy + 0.6 * warp, 11, 5);
        const double density = Smooth(0.50, 0.70, n) * band;
        if (density > 0) {
            const double below = Fbm(wx + 1.7 * warp, (y + 3) / 15.0 + 0.6 * warp, 11, 5);
            const double lit = Clamp01(0.5 + 4.0 * (n - below));   // undersides catch the light
            const double near_sun = std::exp(-std::hypot(x - kSunX, y - kSunY) / 170.0);
            const double low = Smooth(60, 240, y);
            Colour shade = Mix(Colour{70, 48, 92}, Colour{150, 82, 112}, low);
            Colour light = Mix(Colour{232, 120, 118}, Colour{255, 196, 140}, near_sun);
            Colour cloud = Mix(shade, light, Clamp01(lit * (0.45 + 0.55 * low) + 0.5 * near_sun));
            c = Mix(c, cloud, 0.9 * density);
        }
    }

    // The sun, a little flattened by the air near the horizon.
    const double d = std::hypot(x - kSunX, (y - kSunY) * 1.08);
    if (d < kSunRadius + 1) {
        const double k = 1 - Smooth(kSunRadius - 1, kSunRadius + 1, d);
        const Colour disc = Mix(Colour{255, 246, 214}, Colour{255, 212, 140}, Smooth(0, kSunRadius, d));
        c = Mix(c, disc, k);
    }
    return c;
}

// Ridge lines: the row of the silhouette's top edge at column x.
double FarRidge(double x) {
    // Open sea below the sun: the far hills fall away on both sides of it.
    const double open = Smooth(300, 360, x) * (1 - Smooth(500, 560, x));
    const double height = 10 + 26 * Fbm(x / 120.0, 0.5, 51, 4) + 18 * Smooth(260, 20, x);
    return kHorizon - height * (1 - open) - 2 * open;
}
double LeftHeadland(double x) {
    const double rise = Smooth(330, 0, x);
    return kHorizon + 2 - rise * (118 + 26 * Fbm(x / 70.0, 3.5, 61, 5)) - 4 * Fbm(x / 9.0, 1.5, 62, 2);
}
double RightHeadland(double x) {
    const double rise = Smooth(545, 640, x);
    return kHorizon + 2 - rise * (62 + 18 * Fbm(x / 60.0, 7.5, 71, 5)) - 3 * Fbm(x / 8.0, 2.5, 72, 2);
}

// The sea: the sky mirrored and darkened, waves in perspective, the sun's path.
Colour Sea(double x, double y) {
    const double depth = y - kHorizon;   // rows below the horizon
    const double s = depth / (kShore - kHorizon);
    const double mirror = kHorizon - depth * 1.6;
    Colour c = Mix(SkyGradient(mirror / kHorizon) * 0.70, Colour{14, 18, 44}, Smooth(0, 1, s) * 0.85);

    // Position on the water plane: distance grows towards the horizon.
    const double distance = 60.0 / (depth + 1.5);
    const double lateral = (x - 320) * distance / 60.0;
    const double waves = Fbm(lateral * 4.0, distance * 70.0, 81, 4);
    c = c * (0.86 + 0.28 * waves);

    // The sun's path: widening towards the shore, broken into glints by the waves.
    const double width = 10 + 115 * std::pow(s, 1.1);
    const double column = std::exp(-std::pow((x - kSunX) / width, 2));
    const double glint = Smooth(0.48, 0.72, waves) * column * (1 - 0.55 * s);
    c = Mix(c, Colour{255, 210, 146}, Clamp01(1.15 * glint));

    // A thin, bright line where sea meets sky below the sun.
    c = c + Colour{255, 180, 110} * (0.35 * std::exp(-depth / 2.5) * std::exp(-std::abs(x - kSunX) / 140));
    return c;
}

// Where the sea reaches the beach: a gently curving line with a faint foam edge.
double ShoreLine(double x) { return kShore + 5 * std::sin(x / 97.0) + 3 * Fbm(x / 40.0, 9.5, 91, 3); }

Colour Beach(double x, double y, double shore) {
    const double below = y - shore;
    // Wet sand keeps a dim copy of the sunset close to the water's edge.
    const double wet = std::exp(-below / 16.0);
    Colour c = Mix(Colour{22, 16, 30}, Colour{10, 8, 16}, Smooth(0, 70, below));
    c = Mix(c, Colour{84, 46, 58}, 0.45 * wet * std::exp(-std::pow((x - kSunX) / 170.0, 2)));
    c = c * (0.94 + 0.08 * Fbm(x / 30.0, y / 4.0, 95, 2));
    // Grass along the bottom edge, below the ticker.
    const double tuft = 466 - 16 * std::pow(Fbm(x / 6.0, 0.5, 97, 3), 3.0) * (1 + Smooth(520, 640, x));
    if (y > tuft) c = Colour{6, 5, 10};
    return c;
}

// The headlands and far hills, dark against the light, rim-lit on the sun's side.
Colour Land(Colour behind, double haze, double top, double x, double y, Colour body) {
    const double rim = std::exp(-(y - top) / 2.0);
    // Folds in the slopes: a little light on the ridges' sunward faces.
    const double folds = Fbm(x / 26.0 + y / 40.0, y / 14.0, 41, 4);
    const double lit = (0.80 + 0.40 * folds) * (1.0 - 0.25 * Smooth(top, kHorizon, y));
    return Mix(body * lit + Colour{110, 60, 50} * (0.35 * rim), behind, haze);
}

// Distance from (x, y) to the segment a-b.
double Segment(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = Clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// A small sailing boat, and a few birds, as silhouettes: coverage 0 to 1.
double Boat(double x, double y) {
    const double bx = 352, by = 318;
    const bool hull = y >= by - 2 && y <= by + 1.5 && std::abs(x - bx) <= 11 - (y - (by - 2)) * 1.2;
    const bool sail = y >= by - 21 && y < by - 2 && x >= bx - 1 && x <= bx + 1 + (y - (by - 21)) * 0.45;
    const bool jib = y >= by - 17 && y < by - 3 && x < bx - 1 && x >= bx - 1 - (y - (by - 17)) * 0.55;
    const bool mast = std::abs(x - bx) < 0.6 && y >= by - 23 && y < by;
    return (hull || sail || jib || mast) ? 1.0 : 0.0;
}

double Birds(double x, double y) {
    static constexpr std::array<std::array<double, 3>, 5> kBirds{{
        {236, 150, 6.0}, {256, 139, 5.0}, {222, 164, 4.5}, {272, 157, 4.0}, {248, 172, 3.5},
    }};
    double cover = 0;
    for (const auto& b : kBirds) {
        const double cx = b[0], cy = b[1], span = b[2];
        const double d = std::min(Segment(x, y, cx - span, cy - span * 0.45, cx, cy),
                                  Segment(x, y, cx, cy, cx + span, cy - span * 0.5));
        cover = std::max(cover, 1 - Smooth(0.35, 0.85, d));
    }
    return cover;
}

Colour Scene(double x, double y) {
    const double shore = ShoreLine(x);
    if (y >= shore) return Beach(x, y, shore);

    Colour c = y < kHorizon ? Sky(x, y) : Sea(x, y);
    if (y >= shore - 1.6) c = Mix(c, Colour{214, 170, 150}, 0.35 * (1 - Smooth(0, 1.6, shore - y)));

    const double far = FarRidge(x);
    if (y >= far && y < kHorizon) c = Land(c, 0.55, far, x, y, Colour{66, 40, 84});
    const double right = RightHeadland(x);
    if (y >= right && y < kHorizon + 3) c = Land(c, 0.18, right, x, y, Colour{34, 22, 50});
    const double left = LeftHeadland(x);
    if (y >= left && y < kHorizon + 4) c = Land(c, 0.05, left, x, y, Colour{22, 14, 34});

    c = Mix(c, Colour{20, 12, 28}, Boat(x, y));
    c = Mix(c, Colour{40, 22, 44}, 0.9 * Birds(x, y));
    return c;
}

uint8_t Channel(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

std::vector<uint8_t> Render() {
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Colour sum;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    sum = sum + Scene(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                }
            }
            sum = sum * (1.0 / (kSamples * kSamples));
            uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
            p[0] = Channel(sum.r);
            p[1] = Channel(sum.g);
            p[2] = Channel(sum.b);
            p[3] = 255;
        }
    }
    return rgba;
}

struct Indexed {
    std::vector<uint8_t> pixels;
    std::array<GifColorType, 256> palette{};
};

// Reduces to kPictureColours colours, then sorts them dark to bright.
bool Quantize(const std::vector<uint8_t>& rgba, Indexed& out) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, kPictureColours);
    liq_set_speed(attr, 1);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), kWidth, kHeight, 0);
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) != LIQ_OK) return false;
    liq_set_dithering_level(result, 0.8f);
    std::vector<uint8_t> remapped(size_t(kWidth) * kHeight);
    liq_write_remapped_image(result, image, remapped.data(), remapped.size());
    const liq_palette* palette = liq_get_palette(result);

    const int count = int(palette->count);
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    auto luma = [&](int i) {
        const liq_color& c = palette->entries[i];
        return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return luma(a) < luma(b); });
    std::array<uint8_t, 256> new_index{};
    for (int k = 0; k < count; ++k) {
        new_index[order[k]] = uint8_t(k);
        const liq_color& c = palette->entries[order[k]];
        out.palette[k] = GifColorType{c.r, c.g, c.b};
    }
    out.pixels.resize(remapped.size());
    for (size_t i = 0; i < remapped.size(); ++i) out.pixels[i] = new_index[remapped[i]];

    liq_result_destroy(result);
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return true;
}

bool WriteGif(const char* path, const Indexed& picture) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path, false, &error);
    if (!gif) return false;
    EGifSetGifVersion(gif, false);   // GIF87a: no extension blocks
    ColorMapObject* map = GifMakeMapObject(256, picture.palette.data());
    constexpr int kColourResolution = 6;   // flags D7h
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, kColourResolution, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < kHeight; ++y) {
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(&picture.pixels[size_t(y) * kWidth]), kWidth) ==
             GIF_OK;
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-picture OUTPUT.gif\n");
        return 2;
    }
    Indexed picture;
    if (!Quantize(Render(), picture)) {
        std::fprintf(stderr, "make-picture: colour reduction failed\n");
        return 1;
    }
    if (!WriteGif(argv[1], picture)) {
        std::fprintf(stderr, "make-picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
