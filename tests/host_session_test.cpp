// host_session_test.cpp -- a run on the machine: screenshots at their times, dumps, exit codes, the text echo
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/headless.h"
#include "host/keys.h"
#include "host/session.h"
#include "pc/bios.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs small programs on the emulated machine through host::RunSession, host::Main or a
// hand-driven host::Captures, then checks what the run leaves behind: exit code, standard error,
// PNG screenshots and dump folders. The programs draw by port writes, BIOS calls and pokes into
// display memory, and their delays pass machine time, which the tests count in nanoseconds as
// multiples of kMs. The machine is shared by the whole process, so its state and display memory
// can still be read after a session returns. Tests that expect a refusal also check that the
// program never started.
constexpr int64_t kMs = 1'000'000;

using test_support::ReadText;
using test_support::TempDir;

// Stays 0 by 0 without pixels when reading fails, so tests assert the size before they index the
// pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;   // 0x00RRGGBB
};

// Uses libpng's simplified reader: begin reads the header, the format set afterwards asks for
// three bytes a pixel whatever the file holds, and finish decodes. The size is filled in only
// after the decoding succeeds, so a damaged file gives the same empty Picture as an absent one.
Picture ReadPng(const std::string& path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return p;
    p.width = int(image.width);
    p.height = int(image.height);
    // The bytes 01 02 03 become 0x00010203, the layout of pc::Frame's pixels, so both can be
    // compared directly.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) p.pixels.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return p;
}

// VBE function 4F02h with mode 101h, 640 by 480 in 256 colours. Bit 15 of BX is clear, which asks
// for display memory to be cleared.
void SetMode101() {
    pc::Regs r;
    r.ax = 0x4F02;
    r.bx = 0x0101;
    pc::Int10(r);
}

// The index port must be written first; the data port then takes red, green and blue in that
// order. Components have six bits, 0 to 63.
void SetDac(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    pc::Out(0x3C8, index);
    pc::Out(0x3C9, red);
    pc::Out(0x3C9, green);
    pc::Out(0x3C9, blue);
}

// The whole screen is colour 0 (display memory cleared by the mode set); its
// DAC entry changes every 5 ms, so each frame shows the moment of its retrace.
void ChangingColours() {
    SetMode101();
    // The low six bits of n go to red and the rest to green, so all 200 colours differ: 63 gives
    // red 63, green 0, and 64 gives red 0, green 1. The constant blue keeps them apart from black.
    // The loop lasts about one second of machine time.
    for (int n = 1; n <= 200; ++n) {
        SetDac(0, uint8_t(n & 63), uint8_t((n >> 6) & 63), 17);
        pc::Delay(5);
    }
    pc::Halt(0);
}

// Sees every retrace: its time and the colour the frame shows.
struct Witness : pc::FrameSink {
    // Both vectors grow together, so times[i] and colours[i] belong to the same retrace.
    std::vector<int64_t> times;
    std::vector<uint32_t> colours;
    void OnRetrace(uint64_t, int64_t time_ns) override {
        pc::Frame f;
        pc::RenderFrame(f);
        times.push_back(time_ns);
        // The middle pixel stands for the whole frame, which has one colour. 0xFFFFFFFF marks an
        // empty frame and cannot be mistaken for a colour, whose top byte is zero.
        colours.push_back(f.pixels.empty() ? 0xFFFFFFFF : f.pixels[f.pixels.size() / 2]);
    }
};

// Runs the program with a Witness attached and no host session around it. The sink is a local
// variable, so it is removed before the function returns. The final frame is rendered after the
// program has ended and shows its last colour, even if no retrace followed that change.
Witness WatchRun(const std::function<void()>& program, pc::Frame& final_frame) {
    Witness w;
    pc::PowerOn({});
    pc::AddFrameSink(&w);
    pc::RunProgram(program);
    pc::RemoveFrameSink(&w);
    pc::RenderFrame(final_frame);
    return w;
}

host::Options Headless() {
    host::Options o;
    o.display = host::Display::Headless;
    return o;
}

// The first run records when retraces happen, the second takes screenshots around one of them.
// This works only because the machine repeats the same program with the same retrace times.
TEST(HostScreenshots, ShowTheFrameOfTheLastRetraceAtOrBeforeTheirTime) {
    pc::Frame final_frame;
    const Witness w = WatchRun(ChangingColours, final_frame);
    ASSERT_GT(w.times.size(), 40u);
    const size_t k = 30;   // a retrace well into the graphics mode
    // If a neighbouring frame had the same colour, a screenshot that is one retrace off would pass
    // unnoticed.
    ASSERT_NE(w.colours[k], w.colours[k - 1]);
    ASSERT_NE(w.colours[k], w.colours[k + 1]);

    struct Case {
        const char* name;
        int64_t time_ns;
        uint32_t colour;
        int width;
    };
    const uint32_t final_colour = final_frame.pixels[final_frame.pixels.size() / 2];
    // One nanosecond either side of retrace k fixes the boundary: at times[k] the new frame
    // already counts, at times[k] - 1 the old one still does. An hour lies far beyond the end of
    // this one-second program, so that screenshot must equal the one taken at the end.
    const Case cases[] = {
        {"at_retrace.png", w.times[k], w.colours[k], 640},
        {"just_before.png", w.times[k] - 1, w.colours[k - 1], 640},
        {"just_after.png", w.times[k] + 1, w.colours[k], 640},
        {"before_next.png", w.times[k + 1] - 1, w.colours[k], 640},
        {"power_on.png", 0, 0, 720},   // text mode: blank and black
        {"after_end.png", 3600 * 1000 * kMs, final_colour, 640},
        {"end.png", host::kAtEnd, final_colour, 640},
    };
    const TempDir dir("host");
    host::Options o = Headless();
    for (const Case& c : cases) o.screenshots.push_back({c.time_ns, dir / c.name});
    ASSERT_EQ(host::RunSession(o, ChangingColours), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = ReadPng(dir / c.name);
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.width == 640 ? 480 : 400);
        if (c.width == 640) {
            EXPECT_EQ(p.pixels[p.pixels.size() / 2], c.colour);
            // The screen has a single colour, so the corner must match as well as the middle; a
            // partly drawn picture would fail here.
            EXPECT_EQ(p.pixels.front(), c.colour);
        }
    }
}

// A screenshot taken beside any front end equals the frame that front end saw.
TEST(HostScreenshots, EqualTheFrameRenderedAtThatRetrace) {
    // Renders again at each retrace up to the wanted time, so the frame left at the end is that of
    // the last retrace at or before it, the rule screenshots follow.
    struct FrameAt : pc::FrameSink {
        int64_t wanted;
        pc::Frame frame;
        void OnRetrace(uint64_t, int64_t time_ns) override {
            if (time_ns <= wanted) pc::RenderFrame(frame);
        }
    } at;
    at.wanted = 400 * kMs;
    const TempDir dir("host");
    host::Captures captures({{at.wanted, dir / "shot.png"}}, {});
    std::string error;
    // Drives Captures by hand in the order it is used here: Prepare before the run, Arm after the
    // power-on, attached as a sink while the program runs, and Finish with the exit code once it
    // has ended.
    ASSERT_TRUE(captures.Prepare(error)) << error;
    pc::PowerOn({});
    captures.Arm();
    pc::AddFrameSink(&at);
    pc::AddFrameSink(&captures);
    const int code = pc::RunProgram(ChangingColours);
    // Both sinks are locals of this test and must be detached before they go out of scope.
    pc::RemoveFrameSink(&captures);
    pc::RemoveFrameSink(&at);
    captures.Finish(code);
    ASSERT_EQ(captures.FailureCode(), 0);
    const Picture p = ReadPng(dir / "shot.png");
    ASSERT_EQ(p.width, at.frame.width);
    EXPECT_TRUE(p.pixels == at.frame.pixels);
}

// Text on the screen, a changed DAC entry and cursor, then a second state.
void TextProgram() {
    // Writes only the character byte of each two-byte cell and leaves its attribute alone. Row 3,
    // column 10 is cell 250, so its character lies at B800:01F4, offset 500.
    const auto put = [](int row, int column, std::string_view codes) {
        for (size_t i = 0; i < codes.size(); ++i) {
            pc::PokeByte({0xB800, uint16_t((row * 80 + column + int(i)) * 2)}, uint8_t(codes[i]));
        }
    };
    put(0, 0, "HELLO \x01");
    put(3, 10, "\xB0\xDB");
    SetDac(5, 1, 2, 3);
    pc::Regs r;
    // BIOS function 02h sets the cursor: DH is the row and DL the column, so 0307h means row 3,
    // column 7.
    r.ax = 0x0200;
    r.dx = 0x0307;
    pc::Int10(r);
    // The first state lasts from 0 to 100 ms, so a dump at 50 ms falls inside it; the second state
    // lasts until the halt.
    pc::Delay(100);
    put(1, 0, "BYE");
    SetDac(5, 60, 61, 62);
    pc::Delay(100);
    pc::Halt(7);
}

struct State {
    std::string json;
    // A plain text search, not a JSON parser: it finds the quoted name followed by a colon and a
    // space, and returns everything up to the next comma or line end. The 4 counts two quotes, the
    // colon and the space. Strings keep their quotes, so a mode reads as "03h" with the quotes
    // included.
    std::string Field(const std::string& name) const {
        const size_t at = json.find("\"" + name + "\": ");
        if (at == std::string::npos) return "(missing)";
        const size_t start = at + name.size() + 4;
        return json.substr(start, json.find_first_of(",\n", start) - start);
    }
};

TEST(HostDumps, HoldTheMachineStateAtTheirTimeAndAtTheEnd) {
    const TempDir dir("host");
    host::Options o = Headless();
    // Neither folder exists yet, and the second one's parent is missing too, so the session has to
    // create them.
    o.dumps = {{50 * kMs, dir / "mid"}, {host::kAtEnd, dir / "end/nested"}};
    testing::internal::CaptureStderr();
    ASSERT_EQ(host::RunSession(o, TextProgram), 7);
    // The text screen echoed at the end: its rows that are not blank.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "HELLO ☺\nBYE\n          ░█\n");

    const std::string mid_text = ReadText(dir / "mid/text.txt");
    // Unlike the echo, text.txt keeps blank rows: four rows up to the shaded blocks and 21 empty
    // ones make the 25 of the screen.
    EXPECT_EQ(mid_text, "HELLO ☺\n\n\n          ░█\n" + std::string(21, '\n'));
    const std::string mid_dac = ReadText(dir / "mid/dac.bin");
    // 256 DAC entries of three bytes each. Entry 5 therefore starts at byte 15, and its components
    // are stored as the six-bit values that were written.
    ASSERT_EQ(mid_dac.size(), 768u);
    EXPECT_EQ(mid_dac.substr(15, 3), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(ReadText(dir / "mid/vram.bin").size(), 1u << 20);
    const State mid{ReadText(dir / "mid/state.json")};
    EXPECT_EQ(mid.Field("video_mode"), "\"03h\"");
    EXPECT_EQ(mid.Field("screen_on"), "true");
    EXPECT_EQ(mid.Field("window_position"), "0");
    EXPECT_EQ(mid.Field("cursor_row"), "3");
    EXPECT_EQ(mid.Field("cursor_column"), "7");
    EXPECT_EQ(mid.Field("cursor_shape"), "\"0607h\"");
    EXPECT_EQ(mid.Field("rom_font_in_block0"), "true");
    EXPECT_EQ(mid.Field("exit_code"), "null");
    const double mid_ms = std::stod(mid.Field("time_ms"));
    // The dump may come a little after its time, but it has to come before 100 ms, when the
    // program changes the screen.
    EXPECT_GE(mid_ms, 50.0);
    EXPECT_LT(mid_ms, 100.0);
    EXPECT_GT(std::stoi(mid.Field("frames_shown")), 0);

    const std::string end_text = ReadText(dir / "end/nested/text.txt");
    EXPECT_EQ(end_text, "HELLO ☺\nBYE\n\n          ░█\n" + std::string(21, '\n'));
    // 60, 61 and 62 in hexadecimal, from the second SetDac.
    EXPECT_EQ(ReadText(dir / "end/nested/dac.bin").substr(15, 3), std::string("\x3C\x3D\x3E", 3));
    const State end{ReadText(dir / "end/nested/state.json")};
    EXPECT_EQ(end.Field("exit_code"), "7");
    EXPECT_GE(std::stod(end.Field("time_ms")), 200.0);
    EXPECT_GT(std::stoi(end.Field("frames_shown")), std::stoi(mid.Field("frames_shown")));
    // The display memory as the machine holds it, byte for byte.
    const std::span<const uint8_t> vram = pc::DisplayMemory();
    EXPECT_TRUE(ReadText(dir / "end/nested/vram.bin") == std::string(vram.begin(), vram.end()));
}

TEST(HostDumps, InAGraphicsModeHoldTheWindowAndPixels) {
    const TempDir dir("host");
    host::Options o = Headless();
    o.dumps = {{host::kAtEnd, dir / "d"}};
    const auto program = [] {
        SetMode101();
        pc::Regs r;
        // VBE function 4F05h moves the 64 KB window at A000h over display memory. At position 3
        // the poke at offset 10h lands at 3 * 65536 + 16 = 196624 of the dump.
        r.ax = 0x4F05;
        r.dx = 3;
        pc::Int10(r);
        pc::PokeByte({0xA000, 0x0010}, 0xAB);
        pc::Halt(0);
    };
    ASSERT_EQ(host::RunSession(o, program), 0);
    const std::string vram = ReadText(dir / "d/vram.bin");
    ASSERT_EQ(vram.size(), 1u << 20);
    EXPECT_EQ(uint8_t(vram[3 * 65536 + 0x10]), 0xAB);
    const State s{ReadText(dir / "d/state.json")};
    EXPECT_EQ(s.Field("video_mode"), "\"101h\"");
    EXPECT_EQ(s.Field("window_position"), "3");
}

TEST(HostDumps, AtATimeNeverReachedHoldTheFinalStateWrittenOnce) {
    const TempDir dir("host");
    host::Options o = Headless();
    // The program halts after about 200 ms, so the 5000 ms are never reached and the dump is
    // written at the end, with the exit code already known.
    o.dumps = {{5000 * kMs, dir / "late"}};
    testing::internal::CaptureStderr();
    ASSERT_EQ(host::RunSession(o, TextProgram), 7);
    testing::internal::GetCapturedStderr();
    const State s{ReadText(dir / "late/state.json")};
    EXPECT_EQ(s.Field("exit_code"), "7");
    EXPECT_LT(std::stod(s.Field("time_ms")), 5000.0);
    // The machine's timer for 5 s outlives the run; running on past it writes nothing.
    fs::remove_all(dir / "late");
    pc_test::RunBody([] { pc::Delay(10000); });
    EXPECT_FALSE(fs::exists(dir / "late"));
}

TEST(HostCaptures, TargetsThatCannotBeWrittenEndTheRunBeforeItStarts) {
    const TempDir dir("host");
    // The temporary stream closes at the end of the statement, so a plain file stands there before
    // the first case runs.
    std::ofstream(dir / "file") << "x";
    struct Case {
        std::vector<host::Capture> shots, dumps;
    };
    // In turn: a screenshot in a folder that does not exist, a screenshot whose path is itself a
    // folder, a dump folder whose name is taken by a file, and one below a file. The second is due
    // only at the end, yet has to be refused at the start as well.
    const Case cases[] = {
        {{{0, dir / "missing/shot.png"}}, {}},
        {{{host::kAtEnd, dir.path.string()}}, {}},
        {{}, {{0, dir / "file"}}},
        {{}, {{0, dir / "file/below"}}},
    };
    for (const Case& c : cases) {
        host::Options o = Headless();
        o.screenshots = c.shots;
        o.dumps = c.dumps;
        bool ran = false;
        testing::internal::CaptureStderr();
        const int code = host::RunSession(o, [&] { ran = true; pc::Halt(0); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, host::kExitCantCreate);
        EXPECT_FALSE(ran);
        // One line, and it names the path, so the user can tell which target failed.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(dir.path.string()), std::string::npos) << err;
    }
}

TEST(HostCaptures, AFailedWriteDuringTheRunGivesItsExitCode) {
    const TempDir dir("host");
    fs::create_directory(dir / "gone");
    host::Options o = Headless();
    o.screenshots = {{host::kAtEnd, dir / "gone/end.png"}};
    testing::internal::CaptureStderr();
    const int code = host::RunSession(o, [&] {
        // The target passed the check before the run; removing its folder now makes the write at
        // the end fail. The program itself halts with 0, so the exit code can come only from that
        // failed write. fs::remove takes only an empty folder, so nothing may have been left in it
        // beforehand.
        fs::remove(dir / "gone");
        pc::Halt(0);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, host::kExitCantCreate);
    EXPECT_NE(err.find("end.png"), std::string::npos) << err;
}

TEST(HostSession, EchoesTheTextScreenOnlyInTextMode) {
    struct Case {
        bool graphics;
        std::string expected;
    };
    // The empty WriteLn leaves row 0 blank, and the echo must leave that row out. In the graphics
    // case the same text is written, but the mode set comes after it.
    const Case cases[] = {
        {false, "NO VESA-BIOS available\n"},
        {true, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int code = host::RunSession(Headless(), [&] {
            pc::ClrScr();
            pc::WriteLn();
            pc::WriteLn("NO VESA-BIOS available");
            if (c.graphics) SetMode101();
            pc::Halt(0);
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(err, c.expected);
    }
}

// A code of the show's that its screen did not explain gets one line naming
// it; one its screen explained, one of the machine's, or one the table does not
// know, gets none.
TEST(HostSession, NamesTheShowsSilentExitCodes) {
    struct Case {
        const char* name;
        const char* screen;   // written on the text screen first; nullptr: nothing
        bool graphics;        // ends in mode 101h, where nothing is echoed
        int code;
        std::string expected;
    };
    // Code 1 appears with and without text on the screen, which shows that the text alone
    // suppresses the line. Code 203 is reported although the run ends in graphics mode, where the
    // screen cannot explain anything.
    const Case cases[] = {
        {"silent", nullptr, false, 1,
         "velmora.EXE: exit code 1: the show: Esc, or too little heap memory, while the picture was decoded\n"},
        {"silent_in_graphics", nullptr, true, 203,
         "velmora.EXE: exit code 203: the show: the heap cannot supply a strip\n"},
        {"in_a_range", nullptr, false, 4,
         "velmora.EXE: exit code 4: the show: a DOS error from a file operation (2 file not found, 5 access denied)\n"},
        {"explained_on_screen", "not enough memory", false, 1, "not enough memory\n"},
        {"a_code_not_in_the_table", nullptr, false, 7, ""},
        {"a_normal_end", nullptr, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        const int code = host::RunSession(Headless(), [&] {
            pc::ClrScr();
            if (c.screen) pc::WriteLn(c.screen);
            if (c.graphics) SetMode101();
            pc::Halt(uint8_t(c.code));
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(err, c.expected);
    }
}

// main composes the program with the host: the command line's options go to
// the machine, the rest to the program it was given.
TEST(HostSession, MainRunsTheProgramItIsGiven) {
    std::string argument;
    // Everything after the bare "--" belongs to the program, so "any" becomes its first parameter
    // and "program" its second. The options before it must not show up there.
    const char* argv[] = {"velmora.EXE", "--display=headless", "--card=novbe", "--", "any", "program"};
    testing::internal::CaptureStderr();
    const int code = host::Main(6, const_cast<char**>(argv), "velmora.EXE", [&] {
        argument = std::string(pc::ParamStr(1).text) + " " + pc::ParamStr(2).text;
        pc::WriteLn("ran");
        pc::Halt(7);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 7);
    EXPECT_EQ(argument, "any program");
    EXPECT_EQ(err, "ran\n");
}

// A program that nothing ends.
void Forever() {
    while (true) pc::Delay(100);
}

TEST(HostSession, PowersOffAtUntilAndOnInterrupt) {
    host::Options o = Headless();
    o.until_ns = 2000 * kMs;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::RunSession(o, Forever), host::kExitPoweredOff);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The run stops at the limit itself, to the millisecond, although the program would go on for
    // ever.
    EXPECT_EQ(pc::State().time_ns / kMs, 2000);

    testing::internal::CaptureStderr();
    // The interrupt is raised from within the program at 500 ms. Forever then waits in steps of
    // 100 ms, and the session must end before the first of them is over.
    EXPECT_EQ(host::RunSession(Headless(),
                               [] {
                                   pc::Delay(500);
                                   host::InterruptSession();   // as the signal handler does
                                   Forever();
                               }),
              host::kExitInterrupted);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_LT(pc::State().time_ns, 600 * kMs);
}

TEST(HostSession, HeadlessRunsEndByThemselvesAtTenMinutes) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::RunSession(Headless(), Forever), host::kExitPoweredOff);
    testing::internal::GetCapturedStderr();
    // No limit is set in the options, so this is the headless default: 600,000 ms of machine time,
    // met exactly.
    EXPECT_EQ(pc::State().time_ns, 600'000 * kMs);
}

TEST(HostSession, HandsTheMachineItsOptions) {
    host::Options o = Headless();
    o.show_args = {"--x", "second"};
    o.heap_bytes = 200000;
    o.card = "novbe";
    // The first key is due at time 0, so it is waiting before the program asks for it; the second
    // arrives while the program polls.
    o.keys = {{0, *host::FindKey("F1")}, {1500 * kMs, *host::FindKey("b")}};
    struct Seen {
        std::string arg1;
        int count = 0;
        uint32_t heap = 0;
        uint16_t vbe_ax = 0;
        bool typed_ahead = false;
        uint8_t first = 0xFF, second = 0xFF, third = 0xFF;
        int64_t third_at = 0;
    } seen;
    const int code = host::RunSession(o, [&] {
        // The order matters: KeyPressed is asked before anything is read, and F1 takes two reads,
        // a zero and then its scan code 3Bh. Only after both is the buffer empty for the polling
        // loop below.
        seen.typed_ahead = pc::KeyPressed();
        seen.first = pc::ReadKey();
        seen.second = pc::ReadKey();
        seen.arg1 = pc::ParamStr(1).text;
        seen.count = pc::ParamCount();
        seen.heap = pc::MaxAvail();
        pc::Regs r;
        // VBE function 4F00h asks for the controller information. A card with VBE answers 004Fh in
        // AX, so any other value means there is none.
        r.ax = 0x4F00;
        pc::Int10(r);
        seen.vbe_ax = r.ax;
        while (!pc::KeyPressed()) pc::Delay(10);
        seen.third_at = pc::NowNs();
        seen.third = pc::ReadKey();
        pc::Halt(42);
    });
    EXPECT_EQ(code, 42);
    EXPECT_TRUE(seen.typed_ahead);
    EXPECT_EQ(seen.first, 0x00);
    EXPECT_EQ(seen.second, 0x3B);
    EXPECT_EQ(seen.arg1, "--x");
    EXPECT_EQ(seen.count, 2);
    EXPECT_LE(seen.heap, 200000u);
    // The largest free block may be somewhat smaller than the heap, but not larger than the bytes
    // asked for.
    EXPECT_GT(seen.heap, 190000u);
    EXPECT_NE(seen.vbe_ax, 0x004F);
    EXPECT_EQ(seen.third, 'b');
    EXPECT_GE(seen.third_at, 1500 * kMs);
    // The program polls every 10 ms, so it sees the key shortly after 1500 ms; the 100 ms leave
    // room for that.
    EXPECT_LT(seen.third_at, 1600 * kMs);
}

TEST(HostSession, RefusesAWindowOrRecordingItCannotMake) {
    std::string why;
    // Checked only where no window can be opened; elsewhere this part is passed over, as the
    // session would really open one.
    if (!host::WindowAvailable(why)) {
        host::Options o;
        o.display = host::Display::Window;
        bool ran = false;
        testing::internal::CaptureStderr();
        EXPECT_EQ(host::RunSession(o, [&] { ran = true; pc::Halt(0); }), host::kExitUnavailable);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ran);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(why), std::string::npos) << err;
    }
    host::Options o = Headless();
    o.record = "/nonexistent-folder/velmora/show.mp4";
    o.until_ns = 1000 * kMs;
    bool ran = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::RunSession(o, [&] { ran = true; pc::Halt(0); }), host::kExitUnavailable);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ran);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The refusal must not create the missing folder on the way.
    EXPECT_FALSE(fs::exists("/nonexistent-folder"));
}

}  // namespace
