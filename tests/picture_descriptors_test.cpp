// picture_descriptors_test.cpp -- the GIF header and image descriptor readers
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/gif_descriptors.h"
#include "picture/picture.h"
#include "picture/picture_loader.h"
#include "show_fixture.h"

namespace {

// What one run of both readers left behind. It holds copies, so a test can keep two results at
// once although every run fills the same global PictureColours.
struct Read {
    int16_t screen_status = 0;
    int16_t image_status = 0;
    GifHeader header{};
    ImageDescriptor descriptor{};
    std::vector<RgbTriple> colours;
};

// Both readers over `bytes`, as LoadPicture calls them, from the file's start.
Read ReadBoth(const std::vector<uint8_t>& bytes) {
    // The drive must outlive the run, since the machine opens the file from it.
    show_test::TempDrive drive;
    drive.Write("velmora.EXE", bytes);
    Read r;
    pc::PowerOn(drive.Config());
    pc_test::RunBody([&] {
        // Entry 300 lies above the largest global table, 256 entries, so table bytes cannot
        // overwrite it. It turns zero only if the reader clears the entries beyond the table too.
        PictureColours[300] = RgbTriple{1, 2, 3};   // must be cleared
        pc::File file;
        EXPECT_EQ(OpenPicture(file, "velmora.EXE"), 0);
        r.screen_status = ReadScreenDescriptor(file, r.header, PictureColours);
        // Called whatever the first reader returned, from wherever that one left the file
        // position. This is how the tests see whether the colour table was consumed exactly.
        r.image_status = ReadImageDescriptor(file, r.descriptor);
        EXPECT_EQ(ClosePicture(file), 0);
    });
    r.colours.assign(PictureColours, PictureColours + 512);
    return r;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// With a six-character signature the fixed part is 13 bytes: signature, width 640 and height 480
// as little-endian words, flags, background 5 and a zero.
std::vector<uint8_t> Stream(const std::string& signature, uint8_t flags, const std::vector<uint8_t>& after) {
    std::vector<uint8_t> out = Bytes(signature);
    out.insert(out.end(), {0x80, 0x02, 0xE0, 0x01, flags, 0x05, 0x00});
    // Bit 7 of the flags announces the table and the low three bits give its size: 0xD7 makes 2 <<
    // 7 = 256 entries (768 bytes), 0x80 makes 2 entries (6 bytes). Entry i starts with red i, so a
    // shifted read shows at once.
    if (flags & 0x80) {
        for (int i = 0; i < (2 << (flags & 7)); ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
    }
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

// Separator 0x2C, then left 100, top 50, width 200 and height 100 as little-endian words, and
// flags 0: no interlacing, no local table.
const std::vector<uint8_t> kDescriptor = {0x2C, 100, 0, 50, 0, 200, 0, 100, 0, 0x00};

TEST(ReadScreenDescriptor, StatusTable) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        int16_t status;
    };
    // Only the first three bytes decide, case included; the version may be anything. A complete
    // header with another signature gives 10001, one that ends early gives 100.
    const std::vector<Case> cases = {
        {"gif87a", Stream("GIF87a", 0xD7, kDescriptor), 0},
        {"gif89a", Stream("GIF89a", 0xD7, kDescriptor), 0},
        {"any_version", Stream("GIF\x01\xFFz", 0xD7, kDescriptor), 0},
        {"lower_case", Stream("gif87a", 0xD7, kDescriptor), 10001},
        {"second_byte", Stream("GXF87a", 0xD7, kDescriptor), 10001},
        {"five_bytes", Bytes("GIF87"), 100},
        {"empty", {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadBoth(c.bytes).screen_status, c.status);
    }
}

TEST(ReadScreenDescriptor, FieldsAndColourTable) {
    const Read r = ReadBoth(Stream("GIF87a", 0xD7, kDescriptor));
    EXPECT_EQ(std::string(r.header.Signature, 3), "GIF");
    EXPECT_EQ(std::string(r.header.Version, 3), "87a");
    EXPECT_EQ(r.header.ScreenWidth, 640);
    EXPECT_EQ(r.header.ScreenHeight, 480);
    EXPECT_EQ(r.header.Flags, 0xD7);
    EXPECT_EQ(r.header.Background, 5);
    // 0xD7 is 1101 0111 in binary: bit 7 is the global table, bits 4 to 6 hold 5 for a resolution
    // of 6, and the low bits hold 7 for 8 bits per pixel and 256 entries.
    EXPECT_EQ(r.header.HasGlobalTable, 1);
    EXPECT_EQ(r.header.BitsPerPixel, 8);
    EXPECT_EQ(r.header.ColourResolution, 6);
    EXPECT_EQ(r.header.TableEntries, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(r.colours[size_t(i)].red, uint8_t(i));
        EXPECT_EQ(r.colours[size_t(i)].blue, uint8_t(i + 2));
    }
    // Green is 2 in the marker that ReadBoth leaves at entry 300, so this loop fails if the upper
    // half is not cleared.
    for (int i = 256; i < 512; ++i) EXPECT_EQ(r.colours[size_t(i)].green, 0) << i;
    // The descriptor follows the table directly.
    EXPECT_EQ(r.image_status, 0);
    EXPECT_EQ(r.descriptor.Left, 100);
    EXPECT_EQ(r.descriptor.Width, 200);
}

TEST(ReadScreenDescriptor, TableSizeFollowsTheFlags) {
    const Read two = ReadBoth(Stream("GIF87a", 0x80, kDescriptor));
    EXPECT_EQ(two.header.TableEntries, 2);
    EXPECT_EQ(two.header.BitsPerPixel, 1);
    EXPECT_EQ(two.colours[1].red, 1);
    // One entry too many would put the descriptor's separator, 0x2C, here.
    EXPECT_EQ(two.colours[2].red, 0);
    EXPECT_EQ(two.image_status, 0);   // 6 table bytes, then the descriptor

    // No global table: nothing read, all colours zero, still status 0.
    const Read none = ReadBoth(Stream("GIF87a", 0x07, kDescriptor));
    EXPECT_EQ(none.screen_status, 0);
    EXPECT_EQ(none.header.HasGlobalTable, 0);
    // The size is still derived from the low flag bits, so a nonzero TableEntries does not mean a
    // table was read; HasGlobalTable tells that.
    EXPECT_EQ(none.header.TableEntries, 256);
    for (const RgbTriple& c : none.colours) ASSERT_EQ(c.red | c.green | c.blue, 0);
    EXPECT_EQ(none.image_status, 0);
    EXPECT_EQ(none.descriptor.Top, 50);
}

TEST(ReadScreenDescriptor, ShortOrForeignHeaderKeepsWhatWasRead) {
    const Read five = ReadBoth(Bytes("GIF87"));
    EXPECT_EQ(std::string(five.header.Signature, 3), "GIF");
    EXPECT_EQ(five.header.Version[0], '8');
    EXPECT_EQ(five.header.Version[1], '7');
    EXPECT_EQ(five.header.Version[2], 0);
    EXPECT_EQ(five.header.ScreenWidth, 0);
    EXPECT_EQ(five.header.BitsPerPixel, 0);
    // The colours are cleared even when the header is short, the marker at entry 300 included.
    for (const RgbTriple& c : five.colours) ASSERT_EQ(c.red | c.green | c.blue, 0);

    const Read foreign = ReadBoth(Stream("gif87a", 0xD7, kDescriptor));
    EXPECT_EQ(foreign.header.Flags, 0xD7);   // the 13 bytes are there ...
    EXPECT_EQ(foreign.header.BitsPerPixel, 0);   // ... the derived fields are not
    EXPECT_EQ(foreign.header.TableEntries, 0);
    // The stream does carry a table, whose entry 5 has red 5; zero shows that the reader stopped
    // at the signature.
    EXPECT_EQ(foreign.colours[5].red, 0);

    // A colour table cut short leaves its missing entries zero, status 0.
    std::vector<uint8_t> cut = Stream("GIF87a", 0xD7, {});
    // 30 table bytes are ten whole entries, 0 to 9.
    cut.resize(13 + 30);
    const Read part = ReadBoth(cut);
    EXPECT_EQ(part.screen_status, 0);
    EXPECT_EQ(part.colours[9].red, 9);
    EXPECT_EQ(part.colours[10].red, 0);
}

TEST(ReadImageDescriptor, StatusTable) {
    struct Case {
        std::string name;
        std::vector<uint8_t> after;   // what follows the colour table
        int16_t status;
        uint8_t interlaced, local;
    };
    // In the flags byte 0x40 means interlaced and 0x80 a local table. The extension case has more
    // than the descriptor's ten bytes, so it is refused for its first byte and not for its length.
    // Refused descriptors leave both derived fields zero.
    const std::vector<Case> cases = {
        {"plain", kDescriptor, 0, 0, 0},
        {"interlaced", {0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0x40}, 0, 1, 0},
        // A local table is noted, not read: it stays in front of the image data.
        {"local_table", {0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0x87, 9, 9, 9}, 0, 0, 1},
        // An extension block where the descriptor should be: nothing is skipped.
        {"extension", {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00}, -1, 0, 0},
        {"short", {0x2C, 1, 2, 3}, -1, 0, 0},
        {"trailer", {0x3B}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = ReadBoth(Stream("GIF89a", 0xD7, c.after));
        EXPECT_EQ(r.image_status, c.status);
        EXPECT_EQ(r.descriptor.Interlaced, c.interlaced);
        EXPECT_EQ(r.descriptor.HasLocalTable, c.local);
    }
    // The word 0xFFFE reads as -2, and the low three bits of 0x85 hold 5, which gives 6 local
    // bits.
    const Read local = ReadBoth(Stream("GIF89a", 0xD7, {0x2C, 0xFE, 0xFF, 0x10, 0x00, 8, 0, 8, 0, 0x85}));
    EXPECT_EQ(local.descriptor.Left, -2);   // signed
    EXPECT_EQ(local.descriptor.Top, 16);
    EXPECT_EQ(local.descriptor.LocalBits, 6);
}

TEST(ReadScreenDescriptor, FileNotOpenGivesItsIoError) {
    pc::PowerOn({});
    // Starts as the success value, so 103 can only come from the reader.
    int16_t status = 0;
    pc_test::RunBody([&] {
        pc::File file;   // never opened
        GifHeader header{};
        status = ReadScreenDescriptor(file, header, PictureColours);
    });
    EXPECT_EQ(status, 103);
}

}  // namespace
