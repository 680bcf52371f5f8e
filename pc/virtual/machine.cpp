// machine.cpp -- power-on, running a program, and what the machine shows of itself
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/virtual/machine.h"
#include "pc/virtual/private/card_profiles.h"
#include "pc/virtual/private/clock.h"
#include "pc/virtual/private/keyboard.h"
#include "pc/virtual/private/memory_map.h"
#include "pc/virtual/private/rom_font.h"
#include "pc/virtual/private/runtime.h"
#include "pc/virtual/private/video_card.h"

namespace pc {
namespace {

// -1 stands for a run that has not ended; State() hands it on as it is.
struct Run {
    int exit_code = -1;
};

Run run;

}  // namespace

void PowerOn(const MachineConfig& config) {
    // Looked up before any reset, so an unknown name aborts with every device still untouched.
    const detail::CardAnswers* card = detail::FindCard(config.card);
    if (!card) {
        std::fprintf(stderr, "velmora: no card profile \"%s\"\n", config.card.c_str());
        std::abort();
    }
    detail::SinksReset();
    detail::ClockReset(config);
    detail::CardReset(*card);
    // Must follow CardReset: it builds the video ROM from the card's profile and maps the window
    // pages by the card's mode.
    detail::MemoryReset();
    detail::KeyboardReset();
    detail::HeapReset(config.heap_bytes);
    detail::FilesReset();
    detail::DriveReset(config.drive, config.program_file, config.program_path);
    detail::RunTimeReset(config.args);
    run = Run{};
}

int RunProgram(const std::function<void()>& entry) {
    // Set again here, as a second run may start without a PowerOn between.
    run.exit_code = -1;
    detail::StartWallClock();
    int code = 0;
    try {
        // Inside the try, so a ProgramEnd thrown here gives its exit code just as one from the
        // program does.
        detail::ThrowIfPowerOff();
        entry();
    } catch (const detail::ProgramEnd& end) {
        code = end.exit_code;
    }
    detail::FilesReset();   // DOS closes what the program left open
    run.exit_code = code;
    return code;
}

// Leaves run.exit_code alone, so State() still reports the program's own code after a power-off
// here.
int StayOn(int64_t ns) {
    try {
        detail::AdvanceTo(detail::Now() + ns);
    } catch (const detail::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1;
}

bool PoweredOff() { return detail::PowerOffPending(); }

MachineState State() {
    const detail::VideoCard& card = detail::Card();
    MachineState s;
    s.mode = card.mode;
    s.screen_on = card.screen_on;
    s.window_position = card.window_position[0];
    // Row in the high byte, column in the low: 0C05h is row 12, column 5.
    s.cursor_row = uint8_t(card.cursor_position[0] >> 8);
    s.cursor_column = uint8_t(card.cursor_position[0]);
    s.cursor_shape = card.cursor_shape;
    s.rom_font_in_block0 = true;
    // The card keeps 32 bytes per character, the ROM font 16: character 65 compares 16 bytes at
    // 2080 with those at 1040. The first difference ends the loop.
    for (int c = 0; c < 256 && s.rom_font_in_block0; ++c) {
        s.rom_font_in_block0 = std::memcmp(card.fonts.data() + c * 32, detail::kRomFont8x16.data() + c * 16, 16) == 0;
    }
    s.time_ns = NowNs();
    s.frames_shown = FramesShown();
    s.exit_code = run.exit_code;
    return s;
}

// These four are views of the card's own storage, not copies, so later writes show through them.
std::span<const uint8_t> DisplayMemory() { return detail::Card().vram; }
std::span<const uint8_t> DacRegisters() { return detail::Card().dac; }
// 80 columns x 25 rows x 2 bytes, character and attribute.
std::span<const uint8_t> TextPage() { return std::span<const uint8_t>(detail::Card().text).first(4000); }
std::span<const uint8_t> CharacterBlock0() {
    return std::span<const uint8_t>(detail::Card().fonts).first(detail::kFontBlockBytes);
}

}  // namespace pc
