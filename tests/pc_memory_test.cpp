// pc_memory_test.cpp -- the address space, the program's storage and the heap
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc/virtual/host_memory.h"
#include "pc/virtual/private/video_card.h"
#include "pc_fixture.h"

namespace {

using pc_test::Config;
using pc_test::Int10;
using pc_test::RunFresh;

// Checks how segment:offset addresses reach host memory: what each region reads and accepts, where
// registered arrays and heap blocks land, and how accesses that do not fit are refused. The later
// tests cover how a run ends, its arguments, what PowerOn clears, and the far copies and spans.
// Bodies mostly run on a fresh machine through RunFresh and hand results out in captured locals.
// Errors that end only the program are checked by exit code and captured output, those that stop
// the whole process by death tests. The static arrays here outlive a single test, so their bytes
// do too.
uint8_t table_a[5120];
uint8_t table_b[768];

TEST(ProgramStorage, BlocksGetStableParagraphAlignedAddressesBelow10000h) {
    pc::FarPtr a1, a2, b, inner;
    RunFresh([&] {
        a1 = pc::ProgramAddress(table_a, sizeof table_a);
        b = pc::ProgramAddress(table_b, sizeof table_b);
        a2 = pc::ProgramAddress(table_a, sizeof table_a);
        // An address inside a block already registered gets no block of its own: it must come out
        // 100 bytes into table_a's.
        inner = pc::ProgramAddress(table_a + 100, 20);
    });
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(a1.offset, 0);
    EXPECT_EQ(b.offset, 0);
    // The heap starts at linear 10000h, so program storage has to end below it.
    EXPECT_LT(pc::Linear(b) + sizeof table_b, 0x10000u);
    EXPECT_GE(pc::Linear(b), pc::Linear(a1) + sizeof table_a);   // no overlap
    EXPECT_EQ(pc::Linear(inner), pc::Linear(a1) + 100);
}

TEST(ProgramStorage, FarPointersReachTheHostBytes) {
    RunFresh([&] {
        // The array is static and may hold bytes from an earlier test or a repeated run.
        std::memset(table_a, 0, sizeof table_a);
        const pc::FarPtr p = pc::ProgramAddress(table_a, sizeof table_a);
        pc::PokeByte(pc::FarPtr{p.segment, 7}, 0x5A);
        // The same byte through another segment:offset pair.
        pc::PokeByte(pc::FarPtr{uint16_t(p.segment + 1), 2}, 0x6B);
        EXPECT_EQ(table_a[7], 0x5A);
        // The next segment starts 16 bytes further on, so offset 2 there is byte 16 + 2 = 18 of
        // the block.
        EXPECT_EQ(table_a[18], 0x6B);
        // The pointer is to the array itself, not to a copy, so host code and far pointers see
        // each other's writes.
        EXPECT_EQ(pc::WritePtr(p, sizeof table_a), table_a);
        EXPECT_EQ(pc::ReadPtr(pc::FarPtr{p.segment, 10}, 100), table_a + 10);
        EXPECT_EQ(pc::ReadPtr(p, sizeof table_a + 1), nullptr);   // one byte beyond the block
        EXPECT_EQ(pc::PeekByte(pc::FarPtr{0x0000, 0x0100}), 0xFF);  // no block there
    });
}

TEST(AddressSpace, EachRegionReadsAndWritesAsItShould) {
    struct Case {
        const char* what;
        pc::FarPtr at;
        bool graphics;        // in mode 101h, else text mode
        bool writeable;
        bool readable;        // false: reads FFh
    };
    // Offset 0F9Fh is 3999, the last byte of an 80 x 25 page of two-byte cells. FFFF:0010 is
    // FFFF0h + 10h = 100000h, the first byte above 1 MB.
    const Case cases[] = {
        {"heap RAM", {0x1000, 0x0010}, false, true, true},
        {"top of RAM", {0x9000, 0xFFFF}, false, true, true},
        {"window in graphics", {0xA000, 0x1234}, true, true, true},
        {"A000h in text mode", {0xA000, 0x1234}, false, false, false},
        {"text page in text mode", {0xB800, 0x0F9F}, false, true, true},
        {"text memory beyond the page", {0xB800, 0x7FFF}, false, true, true},
        {"B000h in text mode", {0xB000, 0x0000}, false, false, false},
        {"ROM", {0xC000, 0x0000}, false, false, true},
        {"after the ROM", {0xC800, 0x0000}, false, false, false},
        {"system BIOS area", {0xF000, 0xFFF0}, false, false, false},
        {"above 1 MB", {0xFFFF, 0x0010}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunFresh([&] {
            if (c.graphics) Int10(0x4F02, 0x0101);
            const uint8_t before = pc::PeekByte(c.at);
            // The XOR makes the written value differ from the one just read, whatever that was, so
            // a changed byte on the second read means that the write landed.
            pc::PokeByte(c.at, uint8_t(before ^ 0x5A));
            const uint8_t after = pc::PeekByte(c.at);
            EXPECT_EQ(after != before, c.writeable);
            if (!c.readable) {
                EXPECT_EQ(after, 0xFF);
            }
            // The pointer calls must agree with the byte calls: null exactly where a poke is
            // ignored or a peek gives FFh for want of memory. ROM is the case where the two
            // differ, with a read pointer but no write pointer.
            EXPECT_EQ(pc::WritePtr(c.at, 1) != nullptr, c.writeable);
            EXPECT_EQ(pc::ReadPtr(c.at, 1) != nullptr, c.readable);
        });
    }
}

// The limit is the region, not the 64 KB segment. 9000:FFF0 is 9FFF0h, and 20h bytes from there
// cross A0000h; B800:7FF0 is BFFF0h and crosses C0000h. The last request runs from 10000h for
// 90000h bytes, ends exactly at A0000h and is granted.
TEST(AddressSpace, PointersNeverSpanTwoRegions) {
    RunFresh([&] {
        EXPECT_EQ(pc::ReadPtr(pc::FarPtr{0x9000, 0xFFF0}, 0x20), nullptr);   // RAM into A000h
        EXPECT_EQ(pc::ReadPtr(pc::FarPtr{0xB800, 0x7FF0}, 0x20), nullptr);   // text into ROM
        EXPECT_NE(pc::ReadPtr(pc::FarPtr{0xB800, 0}, 4000), nullptr);
        EXPECT_NE(pc::WritePtr(pc::FarPtr{0x1000, 0}, 0x90000), nullptr);    // all RAM at once
    });
}

// Whatever addresses a program uses, nothing lands outside the machine's own
// buffers: a registered block keeps the guard bytes around it (and the
// sanitizer build sees every host access).
TEST(AddressSpace, WildAddressesNeverReachBeyondABuffer) {
    static uint8_t guarded[64 + 1000 + 64];
    uint8_t* const block = guarded + 64;
    // A fixed seed gives the same addresses on every run, so a failure can be repeated. The low
    // eight bits are dropped because they repeat after short cycles in a generator of this kind.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    const struct {
        const char* card;
        uint16_t mode;
    } setups[] = {{"vbe", 0x0003}, {"vbe", 0x0101}, {"vbe128", 0x0105}, {"vbe-window-b", 0x0101}, {"vbe-gran4", 0x0103}};
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.card);
        // Filled again for each setup, so that a damaged guard is reported under the card that
        // damaged it.
        std::memset(guarded, 0xA5, sizeof guarded);
        RunFresh(
            [&] {
                const pc::FarPtr at = pc::ProgramAddress(block, 1000);
                // Text mode is set by the plain call with the mode in AX; the others go through
                // 4F02h, which takes the mode from BX.
                Int10(setup.mode == 0x0003 ? 0x0003 : 0x4F02, setup.mode);
                (void)pc::GetMem(40000, "x");
                // The near offsets run from -100 to 1099; a negative one wraps as uint16_t, -100
                // to 65436, and so lands high in the block's segment. The address kind follows i %
                // 2 and the access kind i % 5, so every access gets both kinds of address.
                for (int i = 0; i < 20000; ++i) {
                    // Half the time near the block, the rest anywhere in the address space.
                    const pc::FarPtr p = i % 2 ? pc::FarPtr{uint16_t(next()), uint16_t(next())}
                                               : pc::FarPtr{at.segment, uint16_t(int(next() % 1200) - 100)};
                    // About one size in sixteen may reach 69,999 bytes, more than a segment holds;
                    // the rest stay below 300. Zero can occur in either.
                    const uint32_t bytes = next() % 16 == 0 ? next() % 70000 : next() % 300;
                    switch (i % 5) {
                    case 0: pc::PokeByte(p, uint8_t(i)); break;
                    case 1: (void)pc::PeekByte(p); break;
                    case 2:
                        // A pointer that is not null promises all `bytes` bytes, so the whole
                        // length is written to hold the machine to it.
                        if (uint8_t* w = pc::WritePtr(p, bytes)) std::memset(w, 0x3C, bytes);
                        break;
                    case 3:
                        if (const uint8_t* r = pc::ReadPtr(p, bytes)) {
                            // Volatile keeps the compiler from dropping the read. A length of zero
                            // has no last byte to read.
                            volatile uint8_t sink = bytes ? r[bytes - 1] : 0;
                            (void)sink;
                        }
                        break;
                    case 4: {
                        pc::Regs r;
                        // These calls make the BIOS itself use the wild address: 4F00h and 4F01h
                        // write a block at ES:DI, 1100h reads a font from ES:BP. 4F05h deals with
                        // the window's position, so that later accesses can meet it elsewhere.
                        const uint16_t calls[] = {0x4F00, 0x4F01, 0x1100, 0x4F05};
                        r.ax = calls[next() % 4], r.bx = uint16_t(next() & 0x3F07), r.cx = uint16_t(next());
                        r.dx = uint16_t(next() % 20), r.es = p.segment, r.di = p.offset, r.bp = p.offset;
                        pc::Int10(r);
                        break;
                    }
                    }
                }
            },
            Config(setup.card));
        // Writes inside the 1000 bytes are legitimate and go unchecked; only the 64 guard bytes on
        // each side must still be A5h.
        EXPECT_TRUE(std::all_of(guarded, guarded + 64, [](uint8_t b) { return b == 0xA5; }));
        EXPECT_TRUE(std::all_of(guarded + 64 + 1000, guarded + sizeof guarded, [](uint8_t b) { return b == 0xA5; }));
    }
}

// ---- the heap ---------------------------------------------------------------

TEST(Heap, FirstFitWithCoalescingFrees) {
    uint32_t start_avail = 0, after_two = 0, after_free_first = 0, after_free_both = 0;
    pc::FarPtr a, b, c, d;
    pc::MachineConfig config = Config();
    // A round size makes the sums easy to follow: two blocks of 64000 leave 200000 - 128000 =
    // 72000.
    config.heap_bytes = 200000;
    RunFresh(
        [&] {
            start_avail = pc::MaxAvail();
            a = pc::GetMem(64000, "a");
            b = pc::GetMem(64000, "b");
            after_two = pc::MaxAvail();
            pc::FreeMem(a, 64000);
            // MaxAvail gives the largest single free block, not the total: 136000 bytes are free
            // here, but in pieces of 64000 and 72000.
            after_free_first = pc::MaxAvail();
            c = pc::GetMem(25600, "c");              // first fit: into the hole a left
            pc::FreeMem(c, 25600);
            // The freed block lies between the hole and the rest, so it must join on both sides:
            // 64000 + 64000 + 72000 = 200000. Joining on one side only would leave MaxAvail short.
            pc::FreeMem(b, 64000);                   // joins the hole and the rest
            after_free_both = pc::MaxAvail();
            d = pc::GetMem(3, "d");
        },
        config);
    EXPECT_EQ(start_avail, 200000u);
    EXPECT_EQ(after_two, 200000u - 128000u);
    EXPECT_EQ(after_free_first, 200000u - 128000u);   // the hole is 64000, the rest 72000
    EXPECT_EQ(pc::Linear(c), pc::Linear(a));
    EXPECT_EQ(after_free_both, 200000u);
    EXPECT_EQ(pc::Linear(a), 0x10000u);
    EXPECT_EQ(pc::Linear(b), 0x10000u + 64000u);
    EXPECT_EQ(pc::Linear(d), 0x10000u);
    // The segment takes all of the linear address but its low four bits, which leaves nearly 64 KB
    // to reach from the offset without a wrap.
    EXPECT_LT(a.offset, 16);
}

TEST(Heap, BlocksAreMemoryTheProgramCanUse) {
    uint8_t read = 0;
    RunFresh([&] {
        const pc::FarPtr p = pc::GetMem(25600, "strip");
        uint8_t* host = pc::WritePtr(p, 25600);
        // The assertion leaves only the lambda; `read` then stays 0 and the check after the run
        // fails as well.
        ASSERT_NE(host, nullptr);
        host[25599] = 0x33;
        read = pc::PeekByte(pc::FarPtr{p.segment, uint16_t(p.offset + 25599)});
    });
    EXPECT_EQ(read, 0x33);
}

TEST(Heap, ExhaustionIsRunTimeError203AtThePlace) {
    pc::MachineConfig config = Config();
    // After the first 64000 bytes 36000 are left, too few for the second request.
    config.heap_bytes = 100000;
    testing::internal::CaptureStdout();
    int gets = 0;
    const int code = RunFresh(
        [&] {
            (void)pc::GetMem(64000, "decode");
            ++gets;
            EXPECT_LT(pc::MaxAvail(), 64000u);
            (void)pc::GetMem(64000, "WorkStrip");
            ++gets;
        },
        config);
    // The place named in the message is the label given to the GetMem call that failed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 203 at WorkStrip\n");
    EXPECT_EQ(code, 203);
    // The failing GetMem does not return, so the second count is never made.
    EXPECT_EQ(gets, 1);
}

TEST(Heap, FreeingWhatWasNotGivenIsAnErrorNotACorruption) {
    struct Case {
        const char* what;
        int32_t offset_from_block;   // where the bad free starts, from a live block of 800 bytes
        uint16_t bytes;
        bool free_twice;
    };
    // The second case frees bytes 400 to 1199 from the start of an 800-byte block, so its latter
    // half is already free. The third steps back 10000h from the heap's first block, to linear 0.
    const Case cases[] = {
        {"twice", 0, 800, true},
        {"overlapping free space", 400, 800, false},
        {"outside the heap", -0x10000, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        const int code = RunFresh([&] {
            const pc::FarPtr p = pc::GetMem(800, "p");
            if (c.free_twice) pc::FreeMem(p, 800);
            const uint32_t at = uint32_t(int32_t(pc::Linear(p)) + c.offset_from_block);
            // Splits the linear address again into a segment and an offset of 0 to 15, the same
            // form GetMem gives.
            pc::FreeMem(pc::FarPtr{uint16_t(at >> 4), uint16_t(at & 15)}, c.bytes);
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 204);
        // rfind with position 0 tests only the start of the text, so the place named after it is
        // left open.
        EXPECT_EQ(out.rfind("Runtime error 204 at ", 0), 0u) << out;
    }
}

TEST(Heap, SizeIsTheMachinesOptionUpToWhatFitsBelowA000h) {
    for (const uint32_t bytes : {0u, 64000u, 550000u, 700000u}) {
        // Starts at 1 so that the case of an empty heap cannot pass unless the body has really
        // stored a 0.
        uint32_t avail = 1;
        pc::MachineConfig config = Config();
        config.heap_bytes = bytes;
        RunFresh([&] { avail = pc::MaxAvail(); }, config);
        // The room from 10000h to A0000h is 90000h = 589824 bytes: 550000 is granted in full,
        // 700000 is cut to 589824.
        EXPECT_EQ(avail, std::min(bytes, 0xA0000u - 0x10000u)) << bytes;
    }
}

// ---- program end and the command line ---------------------------------------

TEST(RunTime, ProgramEndsAndTheirCodes) {
    struct Case {
        const char* what;
        // A plain function pointer, so the bodies below cannot capture anything.
        void (*body)();
        int code;
        const char* out;
    };
    // Both limits of RangeCheck are inclusive: 4095 passes against 0 to 4095, 4096 ends the
    // program with 201.
    const Case cases[] = {
        {"return", [] {}, 0, ""},
        {"Halt", [] { pc::Halt(7); }, 7, ""},
        {"RunError", [] { pc::RunError(100, "LoadMessage"); }, 100, "Runtime error 100 at LoadMessage\n"},
        {"range check", [] { pc::RangeCheck(4096, 0, 4095, "MessageBuffer"); }, 201,
         "Runtime error 201 at MessageBuffer\n"},
        {"range check passes", [] { pc::RangeCheck(4095, 0, 4095, "MessageBuffer"); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        const int code = RunFresh(c.body);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(code, c.code);
        // The machine keeps the exit code after the run, and it must match the one RunProgram
        // returned.
        EXPECT_EQ(pc::State().exit_code, c.code);
    }
}

TEST(RunTime, ParamStrGivesTheShowsArguments) {
    pc::MachineConfig config = Config();
    // DOS's command tail holds 127 characters: a longer argument is cut there.
    config.args = {"/h", "--x", std::string(200, 'a')};
    std::vector<std::string> seen;
    int count = 0;
    RunFresh(
        [&] {
            count = pc::ParamCount();
            // Asks for one more than the three arguments: a number past the count gives an empty
            // string, not an error.
            for (int i = 1; i <= 4; ++i) seen.push_back(pc::ParamStr(i).text);
        },
        config);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"/h", "--x", std::string(127, 'a'), ""}));
}

TEST(RunTime, PowerOnResetsEverything) {
    // A run that changes every device, then a fresh machine.
    pc::MachineConfig config = Config();
    RunFresh(
        [] {
            Int10(0x4F02, 0x0101);
            // Function 12h with BL = 36h and AL = 1 turns the screen off, which the check of
            // screen_on needs as its starting point.
            Int10(0x1201, 0x0036);
            // Bytes in RAM's first and last paragraphs, display memory and a font block.
            pc::PokeByte(pc::FarPtr{0x1000, 0x0000}, 0x5A);
            pc::PokeByte(pc::FarPtr{0x9000, 0xFFFF}, 0x5A);
            // DX = 3 moves the window on from the start of display memory, so the poke after it
            // leaves its byte further in.
            Int10(0x4F05, 0x0000, 0, 3);
            pc::PokeByte(pc::FarPtr{0xA000, 0x10}, 0x55);
            static uint8_t font[4096];
            std::fill(std::begin(font), std::end(font), 0xAA);
            pc::Regs r;
            // BH = 10h is 16 bytes per character; 256 characters of 16 bytes are the 4096 bytes of
            // `font`.
            r.ax = 0x1100, r.bx = 0x1001, r.cx = 256, r.dx = 0;   // into block 1
            const pc::FarPtr at = pc::ProgramAddress(font, sizeof font);
            r.es = at.segment, r.bp = at.offset;
            pc::Int10(r);
            (void)pc::GetMem(60000, "x");
            pc::PushKey(pc::Keystroke{'q', 0x10});
            // Lets time and frames go by, so that both counters have something to be reset from.
            pc::Delay(300);
            pc::Halt(3);
        },
        config);
    pc::PowerOn(config);
    // Taken before any program has run on the new machine, hence the exit code of -1 and not the 3
    // left by Halt.
    const pc::MachineState s = pc::State();
    EXPECT_EQ(s.mode, pc::VideoMode::Text3);
    EXPECT_TRUE(s.screen_on);
    EXPECT_EQ(s.time_ns, 0);
    EXPECT_EQ(s.frames_shown, 0u);
    EXPECT_EQ(s.exit_code, -1);
    EXPECT_EQ(pc::KeysWaiting(), 0u);
    const auto zero = [](uint8_t b) { return b == 0; };
    const std::span<const uint8_t> vram = pc::DisplayMemory();
    EXPECT_TRUE(std::all_of(vram.begin(), vram.end(), zero));
    const std::span<const uint8_t> fonts(pc::detail::Card().fonts);
    // Starts at block 1, the one the first run loaded; block 0 is left out of the claim.
    EXPECT_TRUE(std::all_of(fonts.begin() + pc::detail::kFontBlockBytes, fonts.end(), zero));
    uint32_t avail = 0;
    bool ram_zero = true;
    // RunBody and not RunFresh, which would power on once more and so look at another machine than
    // the one under test.
    pc_test::RunBody([&] {
        avail = pc::MaxAvail();
        // Nine steps of 64 KB, from 1000h to 9000h, cover all RAM from 10000h up to A0000h. A null
        // pointer counts as a failure and is not read through.
        for (uint32_t segment = 0x1000; segment < 0xA000; segment += 0x1000) {
            const uint8_t* bytes = pc::ReadPtr(pc::FarPtr{uint16_t(segment), 0}, 0x10000);
            ram_zero = ram_zero && bytes && std::all_of(bytes, bytes + 0x10000, zero);
        }
    });
    EXPECT_TRUE(ram_zero);
    EXPECT_EQ(avail, config.heap_bytes);
}

}  // namespace

namespace {

// Far copies reach every region as byte accesses do: RAM, the window, the
// text page (byte by byte in text mode), the program's storage and ROM.
TEST(FarCopies, MoveTheBytesThatPeekAndPokeSee) {
    RunFresh([] {
        static uint8_t near_bytes[64];
        // Values C0h to FFh are all different, so a byte that lands in the wrong place shows up.
        for (int i = 0; i < 64; ++i) near_bytes[i] = uint8_t(0xC0 + i);
        const pc::FarPtr near_at = pc::ProgramAddress(near_bytes, sizeof near_bytes);
        const pc::FarPtr ram = pc::GetMem(256, "test");
        const pc::FarPtr text{0xB800, 100};
        const pc::FarPtr rom{0xC000, 0x1000};   // the 8 x 16 character set
        // Reads byte by byte through PeekByte, and so gives a result that does not depend on the
        // copy calls being tested.
        auto peeks = [](pc::FarPtr at, int count) {
            std::vector<uint8_t> bytes;
            for (int i = 0; i < count; ++i) bytes.push_back(pc::PeekByte(pc::FarPtr{at.segment, uint16_t(at.offset + i)}));
            return bytes;
        };

        pc::CopyFarBytes(near_at, ram, 64);
        EXPECT_EQ(peeks(ram, 64), std::vector<uint8_t>(near_bytes, near_bytes + 64));
        pc::CopyFarWords(ram, text, 32);
        EXPECT_EQ(peeks(text, 64), peeks(ram, 64));
        // The word copies count words: 64 of them are 128 bytes, which fill offsets 64 to 191 of
        // the 256-byte block behind the first copy.
        pc::CopyFarWords(rom, pc::FarPtr{ram.segment, uint16_t(ram.offset + 64)}, 64);
        EXPECT_EQ(peeks(pc::FarPtr{ram.segment, uint16_t(ram.offset + 64)}, 128), peeks(rom, 128));

        uint8_t back[64] = {};
        pc::CopyFromFar(text, back, sizeof back);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 64), std::vector<uint8_t>(near_bytes, near_bytes + 64));
        const uint8_t ink[3] = {1, 2, 3};
        pc::CopyToFar(ink, near_at, sizeof ink);
        // Seen in the host array itself. Only its first three bytes change, so near_bytes[63]
        // still holds its first value for the last check.
        EXPECT_EQ(near_bytes[2], 3);
        pc::CopyToFar(ink, rom, sizeof ink);   // ROM takes no writes
        EXPECT_NE(peeks(rom, 3), std::vector<uint8_t>(ink, ink + 3));

        // One that ends exactly at the end of its segment is whole.
        pc::CopyFarBytes(near_at, pc::FarPtr{0x9000, 0xFFC0}, 64);
        // FFC0h + 64 = 10000h, so the last byte goes to offset FFFFh and nothing wraps.
        EXPECT_EQ(pc::PeekByte(pc::FarPtr{0x9000, 0xFFFF}), near_bytes[63]);
    });
}

// Real mode wraps an offset at 10000h, so a copy that runs past the end of
// its segment would reach other bytes on a real PC: the virtual PC refuses it.
TEST(FarCopiesDeathTest, ACopyPastTheEndOfItsSegmentStopsTheMachine) {
    // In this style the child process runs the test program afresh up to the death test, instead
    // of going on from a fork, which is unreliable once there are threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const pc::FarPtr end{0x2000, 0xFFF0};   // 16 bytes before the end
    const pc::FarPtr ram{0x3000, 0};
    struct Case {
        const char* call;
        std::function<void()> copy;
    };
    // Sixteen bytes would still fit, so 17 bytes, or 9 words = 18 bytes, are the smallest
    // overruns. Where a call has two far ends, each is tried as the one that overruns.
    const Case cases[] = {
        {"CopyFarWords", [&] { pc::CopyFarWords(end, ram, 9); }},
        {"CopyFarWords", [&] { pc::CopyFarWords(ram, end, 9); }},
        {"CopyFarBytes", [&] { pc::CopyFarBytes(end, ram, 17); }},
        {"CopyFarBytes", [&] { pc::CopyFarBytes(ram, end, 17); }},
        {"CopyFromFar", [&] { uint8_t b[17]; pc::CopyFromFar(end, b, sizeof b); }},
        {"CopyToFar", [&] { const uint8_t b[17] = {}; pc::CopyToFar(b, end, sizeof b); }},
        {"OpenSpan", [&] { (void)pc::OpenSpan(end, 17); }},
    };
    for (const Case& c : cases) {
        // The message is matched as a regular expression: 1[78] takes the 17 of the byte calls and
        // the 18 of the word calls. RunFresh stands inside the macro so that the machine stops in
        // the child process only.
        EXPECT_DEATH(RunFresh(c.copy), std::string(c.call) + " of 1[78] bytes at 2000:FFF0 runs past the end of its segment")
            << c.call;
    }
}

// Debug builds check every access of a span against the span itself, so the
// tests' sanitizer build runs the whole show and every picture with it on.
TEST(FarSpansDeathTest, AnAccessPastTheSpanStopsTheMachineInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "span accesses are checked in debug builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void(const pc::FarSpan&)> access;
    };
    // The span holds bytes 0 to 63. The word at 61 would need byte 64, and the copy ends at 32 +
    // 33 = 65. The quick copy's own 10 bytes end at 60, inside the span; it is the whole chunk it
    // moves that goes too far.
    const Case cases[] = {
        {"a byte just past it", [](const pc::FarSpan& s) { (void)pc::SpanByte(s, 64); }},
        {"a word reaching past it", [](const pc::FarSpan& s) { (void)pc::SpanWord32(s, 61); }},
        {"a copy ending past it", [](const pc::FarSpan& s) { pc::SpanCopy(s, 0, s, 32, 33); }},
        {"a quick copy whose chunk runs past it", [](const pc::FarSpan& s) { pc::SpanCopyQuick(s, 0, s, 50, 10); }},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(RunFresh([&] {
                         const pc::FarSpan span = pc::OpenSpan(pc::GetMem(64, "test"), 64);
                         // If the span is not held, the lambda returns early, nothing dies and the
                         // death test fails, so the case cannot pass by accident.
                         ASSERT_TRUE(pc::SpanHeld(span));
                         pc::SpanPut(span, 63, 1);       // the last byte is inside
                         (void)pc::SpanWord32(span, 60);
                         c.access(span);
                     }),
                     "of the 64-byte span at .* run past its end")
            << c.what;
    }
}

}  // namespace
