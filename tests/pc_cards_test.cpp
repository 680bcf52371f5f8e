// pc_cards_test.cpp -- what each card profile's video BIOS answers to the VESA detection's calls
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pc/bios.h"
#include "pc/virtual/machine.h"
#include "pc/memory.h"
#include "pc_fixture.h"

namespace {

using pc_test::Config;
using pc_test::RunFresh;

// Each card profile is powered up in a fresh machine and asked INT 10h functions 4F00h and 4F01h,
// and the answers are compared with a table row. Ask runs the calls and copies what it needs out
// of the raw blocks into an Answers, which keeps its defaults from the first failed call onwards.
// The parameterized test stops comparing at the same two points, so a row's later columns count
// only when the earlier call succeeded. The closing tests cover the profile list itself and how
// far the BIOS writes into a caller's buffer.
struct Answers {
    uint16_t info_ax = 0;
    std::string signature;
    uint16_t version = 0;
    int index_of_0101 = -1;      // in the mode list before FFFFh; -1 none
    int list_length = 0;         // entries before FFFFh
    uint16_t mode_info_ax = 0;
    uint16_t attributes = 0;
    uint8_t window_a = 0, window_b = 0;
    uint16_t granularity = 0, window_size = 0, segment_a = 0, bytes_per_line = 0, width = 0, height = 0;
};

// Joins two bytes low byte first, as the BIOS blocks store them: 02h 01h gives 0x0102. The caller
// must keep at + 1 inside the block.
uint16_t Word(const uint8_t* block, int at) { return uint16_t(block[at] | block[at + 1] << 8); }

// The calls as a real-mode program makes them, into blocks of its own storage.
Answers Ask(const std::string& card) {
    static uint8_t info[256], mode[256];
    Answers a;
    RunFresh(
        [&] {
            // The blocks are static and outlive a call, so without this fill one card's answers
            // could pass for the next card's.
            std::memset(info, 0xEE, sizeof info);
            std::memset(mode, 0xEE, sizeof mode);
            pc::Regs r;
            const pc::FarPtr info_at = pc::ProgramAddress(info, sizeof info);
            r.ax = 0x4F00, r.es = info_at.segment, r.di = info_at.offset;
            pc::Int10(r);
            a.info_ax = r.ax;
            // AL = 4Fh means the function exists and AH = 0 that it succeeded, so both 014Fh
            // (failed) and an unchanged 4F00h (no VBE) end here.
            if (r.ax != 0x004F) return;
            a.signature.assign(reinterpret_cast<char*>(info), 4);
            a.version = Word(info, 4);
            // The far pointer is stored offset first: the offset at 0Eh, the segment at 10h.
            const pc::FarPtr list{Word(info, 0x10), Word(info, 0x0E)};
            // The limit ends the walk even if no FFFFh turns up, and still leaves room for the
            // profile with 0101h at index 101.
            for (int i = 0; i < 200; ++i) {
                const pc::FarPtr p{list.segment, uint16_t(list.offset + 2 * i)};
                const uint16_t m = uint16_t(pc::PeekByte(p) | pc::PeekByte(pc::FarPtr{p.segment, uint16_t(p.offset + 1)}) << 8);
                if (m == 0xFFFF) break;
                // Only the first match counts; a repeated 0101h leaves the index alone.
                if (m == 0x0101 && a.index_of_0101 < 0) a.index_of_0101 = i;
                ++a.list_length;
            }
            const pc::FarPtr mode_at = pc::ProgramAddress(mode, sizeof mode);
            // Clears what the first call left in the registers, so the second depends only on the
            // values set here.
            r = pc::Regs{};
            r.ax = 0x4F01, r.cx = 0x0101, r.es = mode_at.segment, r.di = mode_at.offset;
            pc::Int10(r);
            a.mode_info_ax = r.ax;
            if (r.ax != 0x004F) return;
            a.attributes = Word(mode, 0);
            a.window_a = mode[2];
            a.window_b = mode[3];
            a.granularity = Word(mode, 4);
            a.window_size = Word(mode, 6);
            a.segment_a = Word(mode, 8);
            a.bytes_per_line = Word(mode, 0x10);
            a.width = Word(mode, 0x12);
            a.height = Word(mode, 0x14);
        },
        Config(card));
    return a;
}

struct Case {
    const char* card;
    uint16_t info_ax;
    const char* signature;
    int index_of_0101;
    uint16_t mode_info_ax;
    uint16_t attributes_bit0;
    // Compared after masking with 4, so a writeable window is 4 here, not 1.
    uint8_t window_a, window_b;   // attribute bits 2 (writeable)
    uint16_t granularity, window_size;
};

// One row per outcome of the detection.
const Case kCases[] = {
    {"vbe", 0x004F, "VESA", 0, 0x004F, 1, 4, 0, 64, 64},
    {"vbe128", 0x004F, "VESA", 0, 0x004F, 1, 4, 0, 128, 128},
    {"novbe", 0x4F00, "", -1, 0, 0, 0, 0, 0, 0},
    {"vbe-info-fails", 0x014F, "", -1, 0, 0, 0, 0, 0, 0},
    {"vbe-lowercase", 0x004F, "vesa", 0, 0x004F, 1, 4, 0, 64, 64},
    {"vbe-signature-vesx", 0x004F, "VESx", 0, 0x004F, 1, 4, 0, 64, 64},
    {"vbe-list-end-first", 0x004F, "VESA", -1, 0x004F, 1, 4, 0, 64, 64},
    {"vbe-index100", 0x004F, "VESA", 100, 0x004F, 1, 4, 0, 64, 64},
    {"vbe-index101", 0x004F, "VESA", 101, 0x004F, 1, 4, 0, 64, 64},
    {"vbe-modeinfo-fails", 0x004F, "VESA", 0, 0x014F, 0, 0, 0, 0, 0},
    {"vbe-mode-unsupported", 0x004F, "VESA", 0, 0x004F, 0, 4, 0, 64, 64},
    {"vbe-no-writeable-window", 0x004F, "VESA", 0, 0x004F, 1, 0, 0, 64, 64},
    {"vbe-window-b", 0x004F, "VESA", 0, 0x004F, 1, 0, 4, 64, 64},
    {"vbe-window-b-readonly", 0x004F, "VESA", 0, 0x004F, 1, 4, 0, 64, 64},
    {"vbe-gran4", 0x004F, "VESA", 0, 0x004F, 1, 4, 0, 4, 64},
    {"vbe-size128", 0x004F, "VESA", 0, 0x004F, 1, 4, 0, 64, 128},
    {"vbe-unsupported-no-window", 0x004F, "VESA", 0, 0x004F, 0, 0, 0, 64, 64},
};

class CardProfile : public testing::TestWithParam<Case> {};

TEST_P(CardProfile, AnswersTheDetectionsCalls) {
    const Case& c = GetParam();
    const Answers a = Ask(c.card);
    EXPECT_EQ(a.info_ax, c.info_ax);
    if (c.info_ax != 0x004F) return;
    EXPECT_EQ(a.signature, c.signature);
    EXPECT_EQ(a.version, 0x0102);
    // The -1 row still expects mode information to succeed, because Ask queries 0101h whether or
    // not the list names it.
    EXPECT_EQ(a.index_of_0101, c.index_of_0101);
    EXPECT_EQ(a.mode_info_ax, c.mode_info_ax);
    if (c.mode_info_ax != 0x004F) return;
    EXPECT_EQ(a.attributes & 1, c.attributes_bit0);
    EXPECT_EQ(a.window_a & 4, c.window_a);
    EXPECT_EQ(a.window_b & 4, c.window_b);
    EXPECT_EQ(a.granularity, c.granularity);
    EXPECT_EQ(a.window_size, c.window_size);
    EXPECT_EQ(a.segment_a, 0xA000);
    // One byte per pixel: 640 pixels take 640 bytes.
    EXPECT_EQ(a.bytes_per_line, 640);
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
}

INSTANTIATE_TEST_SUITE_P(Profiles, CardProfile, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.card;
    for (char& ch : name) {
        // Test names may hold only letters, digits and underscores, so "vbe-gran4" becomes
        // "vbe_gran4".
        if (ch == '-') ch = '_';
    }
    return name;
});

TEST(CardProfiles, EveryProfileIsListedWithALineAndTested) {
    pc_test::ExpectOneRowPerCardProfile(kCases);
    for (const auto& p : pc::CardProfiles()) {
        EXPECT_TRUE(pc::HasCardProfile(p.name));
        EXPECT_FALSE(p.description.empty()) << p.name;
        EXPECT_EQ(p.description.find('\n'), std::string_view::npos) << p.name;
    }
    // Lookup is case-sensitive: "vbe" is a profile, "VBE" is not.
    EXPECT_FALSE(pc::HasCardProfile("VBE"));
    EXPECT_FALSE(pc::HasCardProfile(""));
}

TEST(CardProfiles, BlocksGoWhereEsDiSaysAndNoFurther) {
    // The 4F00h block is 256 bytes: what lies behind the buffer stays as it was.
    static uint8_t storage[512];
    RunFresh([&] {
        std::memset(storage, 0xEE, sizeof storage);
        std::memcpy(storage, "VBE2", 4);   // asks a VBE 2 BIOS for 512 bytes; a 1.2 BIOS gives 256
        const pc::FarPtr at = pc::ProgramAddress(storage, sizeof storage);
        pc::Regs r;
        r.ax = 0x4F00, r.es = at.segment, r.di = at.offset;
        pc::Int10(r);
        // A buffer in ROM takes nothing.
        r.ax = 0x4F00, r.es = 0xC000, r.di = 0x0100;
        pc::Int10(r);
        // A block written here would start with the signature's 'V', 56h, in place of 01h, the low
        // byte of mode 0101h.
        EXPECT_EQ(pc::PeekByte(pc::FarPtr{0xC000, 0x0100}), 0x01);   // the mode list is still there
    });
    // The buffer went in holding "VBE2", so a match proves the call wrote to it.
    EXPECT_EQ(std::memcmp(storage, "VESA", 4), 0);
    // Bytes 256 to 511 must still hold the EEh fill; a 512-byte answer would overwrite them.
    EXPECT_TRUE(std::all_of(storage + 256, storage + 512, [](uint8_t b) { return b == 0xEE; }));
}

}  // namespace
