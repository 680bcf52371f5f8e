// show_times.h -- how long a show's fade-in and one run of its message take, from the show's own code
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pack {

struct ShowTimes {
    double fade_in_s = 0;          // from the fade-in's first frame to the ticker's first frame
    double message_run_s = 0;      // one run of the message, after which it starts again
    uint32_t message_length = 0;   // characters on the ticker line, lead-in and tail included
    uint32_t message_frames = 0;
};

// Lays the stored message section out with the show's LayOutMessage and runs
// the show's FadeIn and the ticker's frame pacing on a virtual PC of its own
// (once; later calls reuse the times). Powers that machine on: not for a
// process that runs a show of its own.
ShowTimes MeasureShowTimes(std::span<const uint8_t, 765> message_section);

// How long the fade-in visibly lasts for a picture: from the fade-in's first
// frame to the first frame that shows its last change, the entry lit last
// among those some pixel uses whose colour differs from the one the entry
// held before (black; entry 255 keeps the video BIOS's colour until its
// turn). Timed by the show's FadeIn on a virtual PC of its own (once, as
// MeasureShowTimes). last_entry -1 and 0 s when nothing changes.
struct FadeInSight {
    double visible_s = 0;
    int last_entry = -1;
};
FadeInSight MeasureFadeInSight(std::span<const uint8_t> pixels, std::span<const uint8_t, 768> palette);

// The virtual time from power-on to the ticker's first frame: the show in the
// host file `path`, its block at `base`, started on a virtual PC of its own
// as RunShow starts it (loaders, picture decode, fade-in). nullopt when the
// show ends before its ticker. For a file whose picture the decoder draws
// whole (else a run-time error line would reach standard output).
std::optional<double> MeasureTickerStart(const std::string& path, uint32_t base);

}  // namespace pack
