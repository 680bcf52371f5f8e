// pc_video_test.cpp -- the video card: DAC ports, mode sets, the window, refresh, fonts, scan-out
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pc/bios.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc/virtual/host_memory.h"
#include "pc_fixture.h"

namespace {

using pc_test::Config;
using pc_test::Int10;
using pc_test::RunFresh;
using pc_test::SetDac;

// Takes a copy, so the checks after the run compare the registers as they stood at the call. The
// bytes are flat, three per entry in red, green, blue order, so entry n starts at n * 3.
std::vector<uint8_t> Dac() {
    const auto dac = pc::DacRegisters();
    return {dac.begin(), dac.end()};
}

// ---- DAC ports ------------------------------------------------------------

TEST(DacPorts, IndexThenRedGreenBlueMaskedAndAdvancingAfterBlue) {
    std::vector<uint8_t> dac;
    RunFresh([&] {
        // Port 3C8h sets the write index and 3C9h takes the components. Starting at 254, the eight
        // values below fill two whole entries and two thirds of a third, which takes the index
        // past 255 and back to 0.
        pc::Out(0x3C8, 254);
        for (uint8_t v : {0x41, 0xFF, 0x80,    // entry 254: masked to 01 3F 00
                          0x01, 0x02, 0x03,    // entry 255
                          0x04, 0x05}) {       // entry 0, red and green only: the index wraps
            pc::Out(0x3C9, v);
        }
        dac = Dac();
    });
    // Entry 254 starts at byte 762. Only the low six bits are kept, so 41h becomes 01h, FFh
    // becomes 3Fh and 80h becomes 00h.
    EXPECT_EQ(std::vector<uint8_t>(dac.begin() + 254 * 3, dac.end()), (std::vector<uint8_t>{0x01, 0x3F, 0x00, 1, 2, 3}));
    EXPECT_EQ(dac[0], 4);
    EXPECT_EQ(dac[1], 5);
    EXPECT_EQ(dac[2], 0);   // blue of entry 0 not yet written
}

// Guards against a component counter that survives an index write. Were it left pointing at blue,
// the value 20 would land in blue of entry 7 and the next two would spill into entry 8.
TEST(DacPorts, WritingTheIndexRestartsAtRed) {
    std::vector<uint8_t> dac;
    RunFresh([&] {
        pc::Out(0x3C8, 7);
        pc::Out(0x3C9, 10);
        pc::Out(0x3C9, 11);      // green; blue never comes
        SetDac(7, 20, 21, 22);   // a fresh index: red again
        dac = Dac();
    });
    // Entry 7 starts at byte 7 * 3 = 21.
    EXPECT_EQ(dac[21], 20);
    EXPECT_EQ(dac[22], 21);
    EXPECT_EQ(dac[23], 22);
    EXPECT_EQ(dac[24], 0);       // entry 8 untouched
}

// Reading has its own index port, 3C7h. It is written once for six reads, so the index must also
// step from entry 9 to entry 10 by itself after blue.
TEST(DacPorts, ReadBackThrough3C7h) {
    std::vector<uint8_t> read;
    RunFresh([&] {
        SetDac(9, 1, 2, 3);
        SetDac(10, 4, 5, 6);
        pc::Out(0x3C7, 9);
        for (int i = 0; i < 6; ++i) read.push_back(pc::In(0x3C9));
    });
    EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(DacPorts, EveryAccessIsTraced) {
    std::vector<pc::TraceEvent> trace;
    RunFresh([&] {
        // Tracing starts inside the body and is taken before it ends, so the list holds just the
        // accesses made in between.
        pc::StartTrace();
        SetDac(255, 63, 0, 0);
        (void)pc::In(0x3DA);
        trace = pc::TakeTrace();
    });
    // Four writes from SetDac, the index and then three components, plus the one read of the
    // status port.
    ASSERT_EQ(trace.size(), 5u);
    const uint8_t values[] = {0xFF, 63, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(trace[size_t(i)].kind, pc::TraceEvent::Kind::PortOut);
        EXPECT_EQ(trace[size_t(i)].port, i == 0 ? 0x3C8 : 0x3C9);
        EXPECT_EQ(trace[size_t(i)].value, values[i]);
    }
    EXPECT_EQ(trace[4].kind, pc::TraceEvent::Kind::PortIn);
    EXPECT_EQ(trace[4].port, 0x3DA);
}

// ---- mode sets ------------------------------------------------------------

// Independent of the card's tables: the VGA default palette's telling entries.
TEST(ModeSet, GraphicsModesLoadTheVgaDefaultPalette) {
    std::vector<uint8_t> dac;
    RunFresh([&] {
        // Fills the palette with a value that none of the expected entries contains, so an entry
        // that the mode set failed to load can't pass by accident.
        for (int i = 0; i < 256; ++i) SetDac(uint8_t(i), 9, 9, 9);
        Int10(0x4F02, 0x0101);
        dac = Dac();
    });
    auto entry = [&](int i) { return std::vector<uint8_t>{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; };
    using E = std::vector<uint8_t>;
    EXPECT_EQ(entry(0), (E{0, 0, 0}));
    EXPECT_EQ(entry(6), (E{0x2A, 0x15, 0x00}));     // brown
    EXPECT_EQ(entry(14), (E{0x3F, 0x3F, 0x15}));    // yellow
    EXPECT_EQ(entry(15), (E{0x3F, 0x3F, 0x3F}));
    EXPECT_EQ(entry(16), (E{0, 0, 0}));             // the grey ramp
    EXPECT_EQ(entry(24), (E{0x1C, 0x1C, 0x1C}));
    EXPECT_EQ(entry(31), (E{0x3F, 0x3F, 0x3F}));
    EXPECT_EQ(entry(32), (E{0x00, 0x00, 0x3F}));    // bright wheel: blue, magenta, red, yellow, green
    EXPECT_EQ(entry(36), (E{0x3F, 0x00, 0x3F}));
    EXPECT_EQ(entry(40), (E{0x3F, 0x00, 0x00}));
    EXPECT_EQ(entry(44), (E{0x3F, 0x3F, 0x00}));
    EXPECT_EQ(entry(48), (E{0x00, 0x3F, 0x00}));
    // The last of the first wheel. Each wheel has 24 steps, so the first runs from 32 to 55 and
    // the next starts at 56.
    EXPECT_EQ(entry(55), (E{0x00, 0x10, 0x3F}));
    EXPECT_EQ(entry(56), (E{0x1F, 0x1F, 0x3F}));    // pastel wheel
    EXPECT_EQ(entry(104), (E{0x00, 0x00, 0x1C}));   // dark wheels
    // Three wheels of 24 make one brightness group: 32 + 3 * 24 = 104 starts the second group and
    // 32 + 6 * 24 = 176 the third.
    EXPECT_EQ(entry(176), (E{0x00, 0x00, 0x10}));
    EXPECT_EQ(entry(247), (E{0x0B, 0x0C, 0x10}));
    // The nine wheels end at 32 + 9 * 24 = 248, and the entries left over are black.
    for (int i = 248; i < 256; ++i) EXPECT_EQ(entry(i), (E{0, 0, 0})) << i;
}

TEST(ModeSet, TextModeLoadsTheEgaColoursInto0To63) {
    std::vector<uint8_t> dac;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        // Blackening the palette first proves that the text mode set reloads it. Without this,
        // colours left from the graphics mode could hide a missing load.
        for (int i = 0; i < 256; ++i) SetDac(uint8_t(i), 0, 0, 0);   // faded to black
        Int10(0x0003);
        dac = Dac();
    });
    for (int i = 0; i < 64; ++i) {
        // rgbRGB: the lower-case bits give 1/3 intensity, the upper 2/3.
        const int r = (i >> 2 & 1) * 42 + (i >> 5 & 1) * 21;
        // Worked for i = 14h, binary 010100: bit 2 gives red 42, bit 4 gives green 21 and no blue
        // bit is set, so the entry is 2A 15 00, brown.
        const int g = (i >> 1 & 1) * 42 + (i >> 4 & 1) * 21;
        const int b = (i & 1) * 42 + (i >> 3 & 1) * 21;
        EXPECT_EQ(dac[size_t(i * 3)], r) << i;
        EXPECT_EQ(dac[size_t(i * 3 + 1)], g) << i;
        EXPECT_EQ(dac[size_t(i * 3 + 2)], b) << i;
    }
}

// Disturbs each piece of state before the mode set, so that a value found at its default
// afterwards was put back and not merely left alone. The sequence runs again for each mode, since
// one mode could reset something that another forgets.
TEST(ModeSet, ResetsScreenCursorWindowFontAndMemory) {
    struct Case {
        const char* name;
        uint16_t ax, bx;
        pc::VideoMode mode;
    };
    const Case cases[] = {
        {"text", 0x0003, 0, pc::VideoMode::Text3},
        {"101h", 0x4F02, 0x0101, pc::VideoMode::Vbe101},
        {"103h", 0x4F02, 0x0103, pc::VideoMode::Vbe103},
        {"105h", 0x4F02, 0x0105, pc::VideoMode::Vbe105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::MachineState state;
        std::vector<uint8_t> vram, text, block0;
        uint16_t ax = 0;
        RunFresh([&] {
            Int10(0x4F02, 0x0101);
            Int10(0x4F05, 0x0000, 0, 3);                    // window at bank 3
            // Lands at 3 * 65536 + 10h in display memory, outside the first bank, so clearing only
            // what bank 0 shows would be caught.
            pc::PokeByte(pc::FarPtr{0xA000, 0x10}, 0x55);
            Int10(0x1201, 0x0036);                          // screen off
            Int10(0x0100, 0, 0x2000);                       // cursor hidden
            // DH is the row and DL the column, so this is row 10, column 20.
            Int10(0x0200, 0, 0, 0x0A14);
            static uint8_t font[4096];
            std::fill(std::begin(font), std::end(font), 0xAA);
            pc::Regs r;
            // BH is the height of a character, 16 bytes, and BL the block, 0. CX and DX ask for
            // 256 characters from character 0, which uses the whole 4096-byte buffer.
            r.ax = 0x1100, r.bx = 0x1000, r.cx = 256, r.dx = 0;
            // The BIOS call takes the font as ES:BP, so the host array first needs an address that
            // the emulated machine can reach. The registers are filled by hand because the short
            // Int10 helper is given only AX to DX here.
            const pc::FarPtr at = pc::ProgramAddress(font, sizeof font);
            r.es = at.segment, r.bp = at.offset;
            pc::Int10(r);
            ax = Int10(c.ax, c.bx).ax;
            state = pc::State();
            const auto v = pc::DisplayMemory();
            vram.assign(v.begin(), v.end());
            const auto t = pc::TextPage();
            text.assign(t.begin(), t.end());
        });
        // Only the VBE calls report a status in AX: 4Fh in AL means the function exists, 00h in AH
        // means it succeeded. The plain mode set has no such result to check.
        if (c.ax == 0x4F02) {
            EXPECT_EQ(ax, 0x004F);
        }
        EXPECT_EQ(state.mode, c.mode);
        EXPECT_TRUE(state.screen_on);
        EXPECT_EQ(state.cursor_shape, 0x0607);
        EXPECT_EQ(state.cursor_row, 0);
        EXPECT_EQ(state.cursor_column, 0);
        EXPECT_EQ(state.window_position, 0);
        EXPECT_TRUE(state.rom_font_in_block0);
        EXPECT_TRUE(std::all_of(vram.begin(), vram.end(), [](uint8_t b) { return b == 0; }));
        // Text mode: blanks in attribute 07h; a graphics mode wipes the text page with the rest.
        const bool text_mode = c.mode == pc::VideoMode::Text3;
        // The text page holds pairs of bytes, the character first and its attribute second.
        for (size_t i = 0; i < text.size(); i += 2) {
            ASSERT_EQ(text[i], text_mode ? 0x20 : 0x00) << i;
            ASSERT_EQ(text[i + 1], text_mode ? 0x07 : 0x00) << i;
        }
    }
}

// Covers both kinds of refusal. A VBE card answers 014Fh, function known but call failed, while a
// card without VBE leaves the caller's AX alone. In both cases the machine must still be in text
// mode 3, where it starts.
TEST(ModeSet, UnknownOrRefusedModesChangeNothing) {
    struct Case {
        const char* card;
        uint16_t bx;
        uint16_t ax_back;
    };
    const Case cases[] = {
        {"vbe", 0x0100, 0x014F},                 // not a mode of the card
        {"vbe", 0x4101, 0x014F},                 // linear frame buffer: not in VBE 1.2
        {"vbe-mode-unsupported", 0x0101, 0x014F},
        {"novbe", 0x0101, 0x4F02},               // no VBE: AX as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        uint16_t ax = 0;
        pc::MachineState state;
        RunFresh(
            [&] {
                ax = Int10(0x4F02, c.bx).ax;
                state = pc::State();
            },
            Config(c.card));
        EXPECT_EQ(ax, c.ax_back);
        EXPECT_EQ(state.mode, pc::VideoMode::Text3);
    }
}

TEST(ModeSet, Bit15KeepsDisplayMemory) {
    uint8_t kept = 0;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        pc::PokeByte(pc::FarPtr{0xA000, 0}, 0x77);
        // 8101h is mode 101h with bit 15 set. The window has stayed at bank 0, so the same address
        // reads the same byte of display memory before and after.
        Int10(0x4F02, 0x8101);
        kept = pc::PeekByte(pc::FarPtr{0xA000, 0});
    });
    EXPECT_EQ(kept, 0x77);
}

// Each page keeps its own cursor position, but the shape is shared. Page 1 is set last on purpose:
// the state must still report page 0's position, not the latest one written.
TEST(CursorServices, PositionPerPageAndOneShape) {
    pc::Regs page0, page1;
    pc::MachineState state;
    RunFresh([&] {
        Int10(0x0200, 0x0000, 0, 0x0C22);   // page 0: row 12, column 34
        Int10(0x0200, 0x0100, 0, 0x0305);   // page 1 elsewhere
        Int10(0x0100, 0, 0x0D0E);
        page0 = Int10(0x0300, 0x0000);
        page1 = Int10(0x0300, 0x0100);
        state = pc::State();
    });
    EXPECT_EQ(page0.dx, 0x0C22);
    EXPECT_EQ(page0.cx, 0x0D0E);
    EXPECT_EQ(page1.dx, 0x0305);
    EXPECT_EQ(state.cursor_row, 12);
    EXPECT_EQ(state.cursor_column, 0x22);
    EXPECT_EQ(state.cursor_shape, 0x0D0E);
}

// ---- the window -----------------------------------------------------------

// Where PutPixel-style writes land at 640 bytes per line: the bank
// boundaries fall inside lines 102, 204, 307 and 409.
TEST(Window, BanksSplitLines102_204_307_409) {
    struct Split {
        int line, column;   // first pixel of the next bank
        uint16_t bank;
    };
    // Each pair is where line * 640 + column is a multiple of 65536. For the first, 102 * 640 =
    // 65280, and 65280 + 256 = 65536, the start of bank 1.
    const Split splits[] = {{102, 256, 1}, {204, 512, 2}, {307, 128, 3}, {409, 384, 4}};
    std::vector<uint8_t> vram;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        for (const Split& s : splits) {
            const uint32_t first = uint32_t(s.line) * 640 + uint32_t(s.column);
            // Checks the table itself, so a mistyped line or column fails here and not as a
            // puzzling pixel mismatch.
            EXPECT_EQ(first % 65536, 0u);
            Int10(0x4F05, 0x0000, 0, uint16_t(s.bank - 1));
            // The two bytes on either side of a boundary get different values, and those differ
            // per bank too, so a write that lands in the wrong bank can't match by chance.
            pc::PokeByte(pc::FarPtr{0xA000, 0xFFFF}, uint8_t(0x10 + s.bank));   // last byte of the bank before
            Int10(0x4F05, 0x0000, 0, s.bank);
            pc::PokeByte(pc::FarPtr{0xA000, 0x0000}, uint8_t(0x20 + s.bank));
        }
        const auto v = pc::DisplayMemory();
        vram.assign(v.begin(), v.end());
    });
    for (const Split& s : splits) {
        const size_t at = size_t(s.line) * 640 + size_t(s.column);
        EXPECT_EQ(vram[at - 1], 0x10 + s.bank) << "line " << s.line << " column " << s.column - 1;
        EXPECT_EQ(vram[at], 0x20 + s.bank) << "line " << s.line << " column " << s.column;
    }
}

// The position counts in units of the card's granularity, and the whole window has to fit in
// display memory. A refused move must leave the old position in force.
TEST(Window, PositionBeyondDisplayMemoryFailsAndLeavesTheWindow) {
    struct Case {
        const char* card;
        uint16_t last_good, first_bad;
    };
    // All three limits agree with 1 MB of memory: 16 units of 64 KB, 8 units of 128 KB, or 240
    // units of 4 KB plus a 64 KB window. Position 241 would run 4 KB past the end.
    const Case cases[] = {{"vbe", 15, 16}, {"vbe128", 7, 8}, {"vbe-gran4", 240, 241}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        uint16_t good = 0, bad = 0, position = 0;
        RunFresh(
            [&] {
                Int10(0x4F02, 0x0101);
                good = Int10(0x4F05, 0x0000, 0, c.last_good).ax;
                bad = Int10(0x4F05, 0x0000, 0, c.first_bad).ax;
                // BH = 1 asks for the position instead of setting it, and the answer comes back in
                // DX.
                position = Int10(0x4F05, 0x0100).dx;
            },
            Config(c.card));
        EXPECT_EQ(good, 0x004F);
        EXPECT_EQ(bad, 0x014F);
        EXPECT_EQ(position, c.last_good);
    }
}

TEST(Window, A128KWindowMapsBothHalvesFromA000h) {
    std::vector<uint8_t> vram;
    uint8_t b000_read = 0;
    RunFresh(
        [&] {
            Int10(0x4F02, 0x0101);
            Int10(0x4F05, 0x0000, 0, 2);                        // 128 KB unit 2: banks 4 and 5
            pc::PokeByte(pc::FarPtr{0xA000, 0x1780}, 0x41);     // bank 4, line 419
            // Segment B000h lies 64 KB above A000h, so in a 128 KB window it shows the second
            // half, one bank further on.
            pc::PokeByte(pc::FarPtr{0xB000, 0x0001}, 0x42);     // bank 5
            b000_read = pc::PeekByte(pc::FarPtr{0xB000, 0x0001});
            const auto v = pc::DisplayMemory();
            vram.assign(v.begin(), v.end());
        },
        Config("vbe128"));
    EXPECT_EQ(vram[4 * 65536 + 0x1780], 0x41);
    EXPECT_EQ(vram[5 * 65536 + 1], 0x42);
    EXPECT_EQ(b000_read, 0x42);
}

TEST(Window, A64KWindowLeavesB000hUnmapped) {
    uint8_t read = 0;
    std::vector<uint8_t> vram;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        pc::PokeByte(pc::FarPtr{0xB000, 0x0001}, 0x42);
        read = pc::PeekByte(pc::FarPtr{0xB000, 0x0001});
        // FF00h + 200h = 10100h, which is 100h bytes beyond the 64 KB window. A pointer is given
        // for a range only if the whole range is mapped, so the caller gets null.
        EXPECT_EQ(pc::WritePtr(pc::FarPtr{0xA000, 0xFF00}, 0x200), nullptr);   // runs past the window
        const auto v = pc::DisplayMemory();
        vram.assign(v.begin(), v.end());
    });
    // An unmapped address reads as FFh, and the count below shows that the write didn't reach
    // display memory by another route either.
    EXPECT_EQ(read, 0xFF);
    EXPECT_EQ(std::count(vram.begin(), vram.end(), 0x42), 0);
}

// Reads and writes at one address can go to different banks. The byte written through B stays
// invisible to reads until window A is moved to the same bank.
TEST(Window, ReadThroughAWriteThroughB) {
    uint8_t seen_before = 0, seen_after = 0;
    std::vector<uint8_t> vram;
    RunFresh(
        [&] {
            Int10(0x4F02, 0x0101);
            // BL picks the window, 0 for A and 1 for B, and DX gives the position.
            Int10(0x4F05, 0x0001, 0, 1);                     // B (write) at bank 1, A (read) stays at 0
            pc::PokeByte(pc::FarPtr{0xA000, 0x0010}, 0x99);
            seen_before = pc::PeekByte(pc::FarPtr{0xA000, 0x0010});
            Int10(0x4F05, 0x0000, 0, 1);
            seen_after = pc::PeekByte(pc::FarPtr{0xA000, 0x0010});
            const auto v = pc::DisplayMemory();
            vram.assign(v.begin(), v.end());
        },
        Config("vbe-window-b"));
    EXPECT_EQ(vram[65536 + 0x10], 0x99);
    EXPECT_EQ(seen_before, 0x00);   // window A still shows bank 0
    EXPECT_EQ(seen_after, 0x99);
}

TEST(Window, NoWriteableWindowTakesNoWrites) {
    std::vector<uint8_t> vram;
    RunFresh(
        [&] {
            // The profile says mode 101h is there; the detection stops at the window.
            Int10(0x4F02, 0x0101);
            pc::PokeByte(pc::FarPtr{0xA000, 0x0000}, 0x99);
            const auto v = pc::DisplayMemory();
            vram.assign(v.begin(), v.end());
        },
        Config("vbe-no-writeable-window"));
    // Searches all of display memory and not just offset 0, so a write diverted to another bank
    // would be found too.
    EXPECT_EQ(std::count(vram.begin(), vram.end(), 0x99), 0);
}

TEST(Window, MissingWindowBRefusesToMove) {
    uint16_t ax = 0;
    RunFresh([&] { ax = Int10(0x4F05, 0x0001, 0, 1).ax; });
    EXPECT_EQ(ax, 0x014F);
}

// ---- refresh control --------------------------------------------------------

TEST(Refresh, OffShowsBlackWhileMemoryDacAndRetraceGoOn) {
    pc::Frame off, on;
    uint8_t al = 0;
    uint64_t frames = 0;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        // The BIOS returns 12h in AL to say that it supports the function.
        al = Int10(0x1201, 0x0036).al();
        SetDac(0, 63, 63, 63);                              // colour 0 white: still black
        pc::PokeByte(pc::FarPtr{0xA000, 1}, 5);
        // The count is taken just before the wait, so a difference of one shows that retrace still
        // runs while the screen is off.
        const uint64_t before = pc::FramesShown();
        pc_test::WaitRetrace();
        frames = pc::FramesShown() - before;
        pc::RenderFrame(off);
        Int10(0x1200, 0x0036);
        pc::RenderFrame(on);
    });
    EXPECT_EQ(al, 0x12);
    EXPECT_EQ(frames, 1u);
    ASSERT_EQ(off.pixels.size(), 640u * 480u);
    EXPECT_TRUE(std::all_of(off.pixels.begin(), off.pixels.end(), [](uint32_t p) { return p == 0; }));
    // Display memory is zero after the mode set, so pixel 0 shows colour 0, which was made white
    // while the screen was off. The palette write was therefore kept, not dropped.
    EXPECT_EQ(on.pixels[0], 0xFFFFFFu);
    EXPECT_EQ(on.pixels[1], 0xAA00AAu);   // default colour 5, magenta
}

// ---- character sets ---------------------------------------------------------

TEST(Fonts, RomSetIsWhere1130hPointsAndWhatAModeSetLoads) {
    pc::Regs r;
    std::vector<uint8_t> rom, block0;
    RunFresh([&] {
        r.ax = 0x1130, r.bx = 0x0600;
        pc::Int10(r);
        // The cast keeps the offset inside the 64 KB segment, because r.bp + i is computed as a
        // wider int.
        for (uint16_t i = 0; i < 4096; ++i) rom.push_back(pc::PeekByte(pc::FarPtr{r.es, uint16_t(r.bp + i)}));
        const auto b = pc::CharacterBlock0();
        block0.assign(b.begin(), b.end());
        pc::PokeByte(pc::FarPtr{r.es, r.bp}, 0x12);          // ROM: the write goes nowhere
        EXPECT_NE(pc::PeekByte(pc::FarPtr{r.es, r.bp}), 0x12);
        EXPECT_EQ(pc::WritePtr(pc::FarPtr{r.es, r.bp}, 1), nullptr);
    });
    EXPECT_EQ(r.es, 0xC000);
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dl(), 24);
    // A character block reserves 32 bytes per character whatever the font height, whereas the ROM
    // set packs 16. That is why the comparison below steps by c * 16 on one side and c * 32 on the
    // other.
    ASSERT_EQ(block0.size(), 256u * 32u);
    for (int c = 0; c < 256; ++c) {
        ASSERT_TRUE(std::equal(rom.begin() + c * 16, rom.begin() + c * 16 + 16, block0.begin() + c * 32)) << c;
    }
    // Spot checks of code page 437 order: blanks, 'A', full block, the hand-drawn triangles.
    auto row = [&](int c, int line) { return rom[size_t(c * 16 + line)]; };
    EXPECT_TRUE(std::all_of(rom.begin(), rom.begin() + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(rom.begin() + 0x20 * 16, rom.begin() + 0x21 * 16, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(rom.begin() + 0xDB * 16, rom.begin() + 0xDC * 16, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_NE(row('A', 8), 0);
    // Bit 7 is the leftmost dot, so FEh fills the first seven dots. The tips agree with that: 80h
    // is the first of the seven and 02h, in the mirrored triangle, the last.
    EXPECT_EQ(row(0x10, 8), 0xFE);   // pointing right: the widest row starts at the left
    EXPECT_EQ(row(0x10, 2), 0x80);
    EXPECT_EQ(row(0x11, 2), 0x02);
}

TEST(Fonts, UserFontLoadsIntoTheNamedBlockAndCharacters) {
    static uint8_t font[2 * 16];
    // Wraps past FFh: the first character gets F0h to FFh and the second 00h to 0Fh, so every row
    // of the two is distinct.
    for (int i = 0; i < 32; ++i) font[i] = uint8_t(0xF0 + i);
    std::vector<uint8_t> before, block0;
    bool rom_font = true;
    RunFresh([&] {
        const auto b0 = pc::CharacterBlock0();
        // Copied before the load, to compare the neighbouring characters with afterwards.
        before.assign(b0.begin(), b0.end());
        pc::Regs r;
        r.ax = 0x1100, r.bx = 0x1000, r.cx = 2, r.dx = 0x41;   // 'A' and 'B'
        const pc::FarPtr at = pc::ProgramAddress(font, sizeof font);
        r.es = at.segment, r.bp = at.offset;
        pc::Int10(r);
        rom_font = pc::State().rom_font_in_block0;
        const auto b = pc::CharacterBlock0();
        block0.assign(b.begin(), b.end());
    });
    // Replacing just two characters is enough for the block to stop counting as the ROM font.
    EXPECT_FALSE(rom_font);
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(block0[size_t(0x41 * 32 + line)], uint8_t(0xF0 + line));
        // Without the cast the expected value would be 100h or more, which no byte can equal.
        EXPECT_EQ(block0[size_t(0x42 * 32 + line)], uint8_t(0xF0 + 16 + line));
    }
    // '@' and 'C' on either side are untouched.
    EXPECT_TRUE(std::equal(block0.begin() + 0x40 * 32, block0.begin() + 0x41 * 32, before.begin() + 0x40 * 32));
    EXPECT_TRUE(std::equal(block0.begin() + 0x43 * 32, block0.begin() + 0x44 * 32, before.begin() + 0x43 * 32));
}

// ---- scan-out ---------------------------------------------------------------

TEST(ScanOut, SixBitColoursExpandToEightBitsByRounding) {
    pc::Frame frame;
    RunFresh([&] {
        Int10(0x4F02, 0x0101);
        for (int c = 0; c < 64; ++c) {
            // Each channel runs through all 64 levels in a different order, so swapped channels
            // would show up as well as wrong rounding.
            SetDac(uint8_t(c), uint8_t(c), uint8_t(63 - c), uint8_t(c ^ 0x15));
            pc::PokeByte(pc::FarPtr{0xA000, uint16_t(c)}, uint8_t(c));
        }
        pc::RenderFrame(frame);
    });
    // Rounding differs from repeating the top bits: 12 * 255 / 63 = 48.57 gives 49, where 12 << 2
    // | 12 >> 4 gives 48.
    auto expand = [](int c) { return uint32_t(std::lround(c * 255.0 / 63.0)); };
    for (int c = 0; c < 64; ++c) {
        const uint32_t want = expand(c) << 16 | expand(63 - c) << 8 | expand(c ^ 0x15);
        EXPECT_EQ(frame.pixels[size_t(c)], want) << c;
    }
}

TEST(ScanOut, GraphicsFramesHaveTheModesSizeAndLineWidth) {
    struct Case {
        uint16_t mode;
        int width, height;
    };
    for (const Case c : {Case{0x101, 640, 480}, Case{0x103, 800, 600}, Case{0x105, 1024, 768}}) {
        pc::Frame frame;
        RunFresh([&] {
            Int10(0x4F02, c.mode);
            // The first pixel of line 1 lies `width` bytes in.
            const uint32_t at = uint32_t(c.width);
            // The upper half of the address is the bank and the lower half the offset in the
            // window. All three widths are below 65536, so the bank is 0.
            Int10(0x4F05, 0, 0, uint16_t(at >> 16));
            pc::PokeByte(pc::FarPtr{0xA000, uint16_t(at)}, 15);
            pc::RenderFrame(frame);
        });
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.pixels[size_t(c.width)], 0xFFFFFFu);
        EXPECT_EQ(frame.pixels[size_t(c.width) - 1], 0u);
    }
}

// One text cell as rendered: 9 x 16 dots, true where the dot has `colour`.
std::vector<std::vector<bool>> Cell(const pc::Frame& f, int row, int column, uint32_t colour) {
    std::vector<std::vector<bool>> dots(16, std::vector<bool>(9));
    for (int y = 0; y < 16; ++y) {
        // The frame must be a text frame, 80 cells * 9 dots = 720 across. A cell starts at scan
        // line row * 16 and dot column * 9.
        for (int x = 0; x < 9; ++x) dots[y][x] = f.pixels[size_t((row * 16 + y) * 720 + column * 9 + x)] == colour;
    }
    return dots;
}

// Writes straight to text memory at B800h, so the machine must be in text mode. A cell takes two
// bytes: row 0, column 3 has its character at offset 6 and its attribute at 7.
void PutCell(int row, int column, uint8_t ch, uint8_t attribute) {
    const uint16_t at = uint16_t((row * 80 + column) * 2);
    pc::PokeByte(pc::FarPtr{0xB800, at}, ch);
    pc::PokeByte(pc::FarPtr{0xB800, uint16_t(at + 1)}, attribute);
}

TEST(ScanOut, TextCellsAreNineDotsWithTheEighthRepeatedOnlyForC0hToDFh) {
    pc::Frame frame;
    RunFresh([&] {
        // A visible cursor is drawn in the text colour and could add grey dots to a cell under
        // test.
        Int10(0x0100, 0, 0x2000);       // no cursor
        PutCell(0, 0, 0xC4, 0x07);      // horizontal line: joins the next cell
        PutCell(0, 1, 0xDB, 0x07);      // full block: 9 dots wide
        PutCell(0, 2, 0xB0, 0x07);      // light shade, outside C0h-DFh
        PutCell(0, 3, 0xE0, 0x07);      // just above the range
        pc::RenderFrame(frame);
    });
    ASSERT_EQ(frame.width, 720);
    ASSERT_EQ(frame.height, 400);
    const uint32_t grey = 0xAAAAAA;
    const auto line = Cell(frame, 0, 0, grey);
    const auto block = Cell(frame, 0, 1, grey);
    const auto shade = Cell(frame, 0, 2, grey);
    const auto alpha = Cell(frame, 0, 3, grey);
    for (int y = 0; y < 16; ++y) {
        // A font row has eight bits, so the ninth dot is made up by the card: a copy of the eighth
        // for C0h to DFh, background for other characters.
        EXPECT_EQ(line[y][8], line[y][7]) << y;
        EXPECT_TRUE(block[y][8]) << y;
        EXPECT_FALSE(shade[y][8]) << y;
        EXPECT_FALSE(alpha[y][8]) << y;
    }
    // Keeps the comparison above from passing emptily, since two dark dots are equal as well.
    EXPECT_TRUE(line[8][8] || line[7][8] || line[9][8]);   // the line does reach column 9
}

TEST(ScanOut, TextColoursGoThroughTheAttributePalette) {
    pc::Frame frame;
    RunFresh([&] {
        Int10(0x0100, 0, 0x2000);
        PutCell(0, 0, 0xDB, 0x06);      // brown: attribute palette -> DAC 14h
        PutCell(0, 1, 0xDB, 0x0E);      // yellow: DAC 3Eh
        // A space has no foreground dots, so the whole cell shows the background colour from the
        // attribute's upper half.
        PutCell(0, 2, 0x20, 0x40);      // red background: DAC 04h
        SetDac(0x14, 1, 2, 3);          // DAC 14h, not DAC 6, colours brown
        pc::RenderFrame(frame);
    });
    auto expand = [](int c) { return uint32_t(std::lround(c * 255.0 / 63.0)); };
    // Pixels 0, 9 and 18 are the first dots of the three cells. If the attribute colour went to
    // the DAC directly, the first would keep the default of entry 6 and not show 1, 2, 3.
    EXPECT_EQ(frame.pixels[0], expand(1) << 16 | expand(2) << 8 | expand(3));
    EXPECT_EQ(frame.pixels[9], 0xFFFF55u);
    EXPECT_EQ(frame.pixels[18], 0xAA0000u);
}

TEST(ScanOut, BlinkingTextAndCursorFollowTheFrameCount) {
    // Attribute 87h: blinking grey on black. Cursor at 0,1 with shape 0E0Fh.
    std::vector<std::pair<bool, bool>> seen;   // (text visible, cursor visible) per frame
    // Renders the screen at each retrace and notes one dot of the text and one of the cursor. The
    // vector is reached through a pointer, which has to be set before the sink is added.
    struct Watch : pc::FrameSink {
        std::vector<std::pair<bool, bool>>* seen;
        void OnRetrace(uint64_t, int64_t) override {
            pc::Frame f;
            pc::RenderFrame(f);
            const bool text = f.pixels[size_t(8 * 720 + 3)] != 0;
            const bool cursor = f.pixels[size_t(14 * 720 + 9 + 4)] != 0;
            seen->push_back({text, cursor});
        }
    } watch;
    watch.seen = &seen;
    pc::PowerOn(Config());
    pc_test::RunBody([&] {
        Int10(0x0200, 0, 0, 0x0001);
        Int10(0x0100, 0, 0x0E0F);
        PutCell(0, 0, 0xDB, 0x87);
        // Added after the screen is set up, so each of the 64 samples sees the finished text and
        // cursor.
        pc::AddFrameSink(&watch);
        for (int i = 0; i < 64; ++i) pc_test::WaitRetrace();
        // The sink is a local object, so it's taken off the list before it goes out of scope.
        pc::RemoveFrameSink(&watch);
    });
    ASSERT_EQ(seen.size(), 64u);
    int text_changes = 0, cursor_changes = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        text_changes += seen[i].first != seen[i - 1].first;
        cursor_changes += seen[i].second != seen[i - 1].second;
    }
    // Text blinks with a period of 32 frames, the cursor of 16.
    EXPECT_GE(text_changes, 3);
    // Text changes every 16 frames. The 63 steps between 64 samples hold three or four such
    // changes, depending on where in the cycle the first sample falls.
    EXPECT_LE(text_changes, 4);
    EXPECT_GE(cursor_changes, 7);
    // The cursor changes every 8 frames, which gives seven or eight changes in 63 steps.
    EXPECT_LE(cursor_changes, 8);
}

TEST(ScanOut, CursorIsDrawnOnItsLinesOnly) {
    struct Case {
        uint16_t shape;
        int first, last;   // -1: none
    };
    // The high byte is the first line and the low byte the last. 0E0Dh starts below its end, so
    // nothing is drawn, and 2607h has the hide bit, 20h, set over an otherwise normal shape.
    const Case cases[] = {{0x0607, 6, 7}, {0x000F, 0, 15}, {0x0E0D, -1, -1}, {0x2607, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        pc::Frame frame;
        RunFresh([&] {
            Int10(0x0200, 0, 0, 0x0205);   // row 2, column 5
            Int10(0x0100, 0, c.shape);
            pc::RenderFrame(frame);        // frame 0: the cursor's visible phase
        });
        // The cell under the cursor is blank in attribute 07h, so its grey dots are the cursor's
        // alone.
        const auto dots = Cell(frame, 2, 5, 0xAAAAAA);
        for (int y = 0; y < 16; ++y) {
            const bool want = c.first >= 0 && y >= c.first && y <= c.last;
            for (int x = 0; x < 9; ++x) ASSERT_EQ(dots[y][x], want) << "line " << y << " dot " << x;
        }
    }
}

}  // namespace
