// machine.h -- building, running and watching the virtual PC; used by host/ and tests
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/regs.h"

namespace pc {

enum class Speed { Real, Fast };

// One keystroke as the BIOS keyboard buffer holds it.
struct Keystroke {
    uint8_t ascii = 0;
    uint8_t scan = 0;
    bool ctrl_break = false;   // handled by the BIOS, never enters the buffer
    bool pause = false;        // the Pause key: holds the program until the next key (Paused)
};

struct MachineConfig {
    std::string card = "vbe";            // a card profile name
    uint32_t heap_bytes = 550000;
    Speed speed = Speed::Fast;
    std::vector<std::string> args;       // the show's command line, without the program name
    int64_t until_ns = -1;               // power off at this virtual time; -1: never
    std::string name = "velmora.EXE";    // the host program's name, which begins the machine's own messages
    // Real speed: how a wait sleeps (empty: a thread sleep; a page yields to
    // the browser), and how far ahead of the wall clock events may fall due
    // (a front end that presents each frame at its own time asks for about one).
    // At fast speed a wait calls a hook that is set with 0 about every 10 ms.
    std::function<void(int64_t ns)> sleep;
    int64_t ahead_ns = 0;
    // Real speed: while a wait sleeps, the sinks look in (OnIdle) at least this
    // often. A page, which pays for each wake, asks for once a frame.
    int64_t idle_every_ns = 2'000'000;
    // The host's wall clock in ns (empty: the steady clock); a test gives
    // one that its sleep hook moves, so pacing can be checked exactly.
    std::function<int64_t()> wall_ns;
    // The DOS drive: the host folder that is its root (a relative one from the
    // working directory). With program_path set, the name program_file at the
    // root, matched as DOS matches names, opens program_path instead, so that
    // the show's own file is the running executable whatever its host name.
    std::string drive = ".";
    std::string program_file;
    std::string program_path;
    // The virtual time at power-on: a show that plays again goes on from the
    // time the round before ended. Everything the program sees is relative to
    // it, so each round gives the same frames.
    int64_t start_ns = 0;
};

struct CardProfile {
    std::string_view name;
    std::string_view description;
};
std::span<const CardProfile> CardProfiles();
bool HasCardProfile(std::string_view name);

// The picture the card shows, 0x00RRGGBB per pixel, row by row.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The same picture before the DAC: one colour register number per pixel, row
// by row, and the 256 colours they stand for (all black while the screen is
// off). A front end that keeps the last one converts only what changed.
struct IndexedFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
    std::array<uint32_t, 256> colours{};
};

// Who watches the machine: a front end, a recorder, a test.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // At the start of every vertical retrace. RenderFrame gives the picture.
    // frame_number is FramesShown(): 1 for the first retrace after power-on.
    virtual void OnRetrace(uint64_t frame_number, int64_t time_ns) = 0;
    // While the machine waits for the wall clock (real speed), or yields to a
    // sleep hook at fast speed, and while the Pause key holds it: take host events.
    virtual void OnIdle(int64_t now_ns) { (void)now_ns; }
    // While the Pause key holds the machine: at each frame of the card's
    // scan-out, which goes on in wall time at the mode's refresh rate while no
    // virtual time passes. RenderFrame shows it (a blinking cursor blinks on).
    virtual void OnHeldFrame() {}
};

// Resets every device, the clock, the heap, the files and the keyboard. It
// also forgets the frame sinks and host timers: add them after PowerOn.
// An unknown card profile is a programming error (check HasCardProfile).
void PowerOn(const MachineConfig& config);
void AddFrameSink(FrameSink* sink);
void RemoveFrameSink(FrameSink* sink);

// Keys: typed at a virtual time (0: typed ahead), or now.
void ScheduleKey(int64_t time_ns, Keystroke key);
void PushKey(Keystroke key);
// Host timers: run when the virtual clock reaches the time.
void ScheduleAt(int64_t time_ns, std::function<void()> action);

// Real speed: a paused wall clock holds the machine at its next wait (a
// hidden page, the Pause key); on resuming, virtual time goes on from where
// it stood, not catching up. Reset by PowerOn.
void PauseWallClock();
void ResumeWallClock();
bool WallClockPaused();
// Real speed: the virtual time the wall clock stands at now.
int64_t WallClockNs();

// The Pause key, as the PC's keyboard BIOS handles it: the program stops where
// it is, no retrace, event or virtual time passes, until the next key, which
// only resumes it (it is not stored). Meanwhile the machine calls its sinks'
// OnIdle and OnHeldFrame, sleeping between them (through the sleep hook).
bool Paused();

// Ends the program at its next machine call with this exit code (window
// closed, Ctrl+C at the terminal); the reason goes to standard error.
void RequestPowerOff(int exit_code, std::string reason);

// Runs the program until it ends; returns its exit code (0 when `entry`
// returns). Virtual time moves only inside machine calls, each at a fixed
// cost (pc/virtual/private/costs.h: a port access 1 us, INT 10h 10 us, ...); at real
// speed the clock is held to the wall clock, at fast speed it never sleeps.
int RunProgram(const std::function<void()>& entry);
// After RunProgram: the machine stays on, showing what the program left on
// the screen, for `ns` of virtual time (retraces, timers, keys and --until go
// on). -1 when the time passed; else the exit code of a power-off meanwhile.
int StayOn(int64_t ns);
// Whether the last run ended by RequestPowerOff (or `until_ns`) rather than by
// the program itself.
bool PoweredOff();

int64_t NowNs();
uint64_t FramesShown();
void RenderFrame(Frame& out);
void RenderIndexedFrame(IndexedFrame& out);

// What a dump and the tests read of the machine.
enum class VideoMode : uint16_t { Text3 = 0x03, Vbe101 = 0x101, Vbe103 = 0x103, Vbe105 = 0x105 };
struct MachineState {
    VideoMode mode = VideoMode::Text3;
    bool screen_on = true;
    uint16_t window_position = 0;        // in units of the granularity
    uint8_t cursor_row = 0, cursor_column = 0;
    uint16_t cursor_shape = 0x0607;
    bool rom_font_in_block0 = true;
    int64_t time_ns = 0;
    uint64_t frames_shown = 0;
    int exit_code = -1;                  // -1 while the program runs
};
MachineState State();
std::span<const uint8_t> DisplayMemory();     // 1 MiB
std::span<const uint8_t> DacRegisters();      // 768 six-bit values
std::span<const uint8_t> TextPage();          // 4000 bytes at B800:0000
std::span<const uint8_t> CharacterBlock0();   // 256 characters x 32 bytes, as the card holds them
size_t KeysWaiting();

// Tracing for tests: every INT 10h call (registers on entry) and port access
// of the program, from StartTrace until the next PowerOn. TakeTrace hands
// over what was recorded so far and goes on recording.
struct TraceEvent {
    enum class Kind { Int10, PortOut, PortIn } kind;
    Regs regs;          // Int10
    uint16_t port = 0;  // PortOut / PortIn
    uint8_t value = 0;
};
void StartTrace();
std::vector<TraceEvent> TakeTrace();

}  // namespace pc
