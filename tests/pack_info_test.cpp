// pack_info_test.cpp -- velmora-pack --info and the command line: what a file holds, exit codes, messages
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pack_fixture.h"
#include "picture_gif_builder.h"
#include "tools/pack/picture_check.h"
#include "tools/pack/picture_convert.h"
#include "tools/pack/message_text.h"
#include "tools/pack/show_file.h"
#include "tools/pack/show_info.h"

namespace {

namespace fs = std::filesystem;
using pack_test::CodeStandIn;
using pack_test::RunPack;
using pack_test::ScratchDir;
using pack_test::StoredSections;

// Checks what velmora-pack says about pictures and finished shows, at two levels. The PictureCheck
// and ShowInfo tests pass byte vectors built in memory straight to CheckShowGif and DescribeShow,
// while the PackCommand tests run the program in a scratch directory and judge its exit code, its
// messages and the files it leaves. The GIF from GoodGif is shared and constant; tests that need a
// faulty one damage a copy at fixed byte offsets, which hold as long as the layout of that GIF
// does. Offsets into a show count from its base: glyph table at 0, cycle table at 5120, message at
// 5888, picture from 6653 to the end.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A picture the way the packer writes it: the table ends at 781, the descriptor's flags are at 790. Its 8 x 6
// blocks of 48 colours are written without the quantiser, so that every build checks what is said of it.
const std::vector<uint8_t>& GoodGif() {
    // Built on the first call and kept, so callers share one vector and must copy it before they
    // edit it.
    static const std::vector<uint8_t> gif = [] {
        pack::IndexedPicture blocks;
        blocks.pixels.resize(size_t(pack::kScreenWidth) * pack::kScreenHeight);
        for (size_t i = 0; i < blocks.pixels.size(); ++i) {
            // The integer divisions come first, so each 80 x 80 block gets one index. The pixel at
            // column 100, row 200 gets 200 / 80 * 8 + 100 / 80 = 2 * 8 + 1 = 17.
            blocks.pixels[i] = uint8_t(i / pack::kScreenWidth / 80 * 8 + i % pack::kScreenWidth / 80);
        }
        blocks.colours = 48;
        for (int c = 0; c < blocks.colours; ++c) {
            // Column picks the red, row the green, so all 48 colours differ: entry 17 is red 1 *
            // 30 = 30, green 2 * 40 = 80, blue 90. The largest values are 210 and 200, so nothing
            // wraps in a byte.
            blocks.palette[3 * c] = uint8_t(c % 8 * 30), blocks.palette[3 * c + 1] = uint8_t(c / 8 * 40);
            blocks.palette[3 * c + 2] = 90;
        }
        return pack::WriteShowGif(blocks);
    }();
    return gif;
}

TEST(PictureCheck, SaysWhatTheShowMakesOfAStream) {
    // The edits poke the layout of GoodGif: byte 10 holds the screen flags, 781 starts the image
    // descriptor, 786 and 787 are the image width with the low byte first, 790 the descriptor's
    // flags and 791 the minimum code size. Clearing the top bit of D7h gives 57h, which says there
    // is no global table, so the table's own bytes then stand where the descriptor belongs. An
    // edit that changes the length before 781 would move all the later offsets.
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* stop;      // "" when the show draws it
        const char* warning;   // a note expected, or ""
    } cases[] = {
        {"as written", [](auto&) {}, "", ""},
        {"an extension before the descriptor",
         [](auto& g) { g.insert(g.begin() + 781, {0x21, 0xF9, 4, 0, 0, 0, 0, 0}); },
         "the decoder stops here: extension block before the image descriptor", ""},
        {"a local colour table", [](auto& g) { g[790] |= 0x80; }, "a local colour table stands before the image data", ""},
        {"lower-case signature", [](auto& g) { g[0] = 'g', g[1] = 'i', g[2] = 'f'; },
         "the decoder stops here: the stream does not begin with \"GIF\"", ""},
        {"five bytes", [](auto& g) { g.resize(5); }, "the decoder stops here: 5 bytes, fewer than the 13 of a GIF header", ""},
        {"table cut off", [](auto& g) { g.resize(400); }, "the colour table is cut off", ""},
        {"image data cut short", [](auto& g) { g.resize(g.size() / 2 + 400); },
         ": the image data ends first", ""},
        {"no global table", [](auto& g) { g[10] = 0x57; }, "where the image descriptor (2Ch) belongs",
         "no global colour table"},
        {"code size 12", [](auto& g) { g[791] = 12; }, "minimum code size 12, outside 2 to 8", ""},
        {"interlaced", [](auto& g) { g[790] |= 0x40; }, "", "interlaced: the show draws it in four passes"},
        {"GIF89a", [](auto& g) { g[4] = '9'; }, "", "version 89a"},
        {"smaller image", [](auto& g) { g[786] = 0x40, g[787] = 0x01; },   // width 320
         "", "not a 640 x 480 image at 0, 0"},
        {"bytes after the trailer", [](auto& g) { g.insert(g.end(), {1, 2, 3}); }, "",
         "3 bytes after the trailer"},
        {"no trailer", [](auto& g) { g.pop_back(); }, "", "no trailer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that no edit carries over to the next one.
        std::vector<uint8_t> gif = GoodGif();
        c.edit(gif);
        const pack::PictureReport report = pack::CheckShowGif(gif);
        // The texts are matched in part, so a case pins the reason and leaves the rest of the
        // wording free.
        if (*c.stop) {
            EXPECT_TRUE(Has(report.stop, c.stop)) << report.stop;
        } else {
            EXPECT_TRUE(report.Showable()) << report.stop;
        }
        // The notes are joined so that the expected one may stand anywhere among them.
        std::string notes;
        for (const auto& w : report.warnings) notes += w + "\n";
        if (*c.warning) {
            EXPECT_TRUE(Has(notes, c.warning)) << notes;
        } else if (!*c.stop) {
            // A picture that is drawn and has no note listed must bring no notes at all. For a
            // picture that is stopped, unlisted notes are let through, since a damaged stream may
            // well earn some.
            EXPECT_EQ(notes, "");
        }
    }
}

// What --info says of a picture is what the show draws: a picture it draws
// whole is a show's picture, and of one it does not, --info says how many of
// its pixels the show draws.
TEST(PictureCheck, TheVerdictIsWhatTheShowDraws) {
    using namespace picture_test;
    // 64 x 40 gives the 2560 pixels named in the message expected below; a change of size has to
    // change that text too.
    Image image;
    image.width = 64;
    image.height = 40;
    image.depth = 4;
    image.pixels = TestPixels(image.width, image.height, image.depth, 9);
    // Maps the values to 1 to 15, which still fit the depth of 4 bits. With 0 left out, a pixel
    // that was drawn can be told from one the decoder did not reach.
    for (uint8_t& p : image.pixels) p = uint8_t(1 + p % 15);   // no pixel is 0, the undrawn screen
    // Literal codes only, minimum code size 4: the width follows the table.
    auto literals = [&](bool end_code) {
        gif_bytes::BitWriter bits;
        int width = 5;
        uint32_t next_free = 18;
        bits.Put(16, width);
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            bits.Put(image.pixels[i], width);
            // The first pixel after the clear code adds no entry, hence i > 0. After pixel 14
            // next_free is 18 + 14 = 32, which 5 bits cannot hold, so pixel 15 is the first one
            // written in 6 bits. The width stops at 12, the widest code a GIF has; it gets there
            // after pixel 2030, when next_free is 2048.
            if (i > 0 && next_free < 4096 && ++next_free >= (1u << width) && width < 12) ++width;
        }
        if (end_code) bits.Put(17, width);
        std::vector<uint8_t> gif = Assemble(image, gif_bytes::ImageData(4, bits.Bytes()));
        gif.push_back(0x3B);
        return gif;
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    cases.push_back({"as encoded", MakeGif(image)});
    cases.push_back({"literal codes", literals(true)});
    cases.push_back({"no end code", literals(false)});
    {
        std::vector<uint8_t> gif = MakeGif(image);
        // 72 bytes come before the image data: 13 of header, 48 for a table of 16 colours, 10 of
        // descriptor and 1 for the code size. Half of what follows them is kept, so the cut falls
        // inside the compressed data and not in a header.
        gif.resize(13 + 48 + 10 + 1 + (gif.size() - 72) / 2);
        cases.push_back({"cut in the middle", gif});
    }
    {
        gif_bytes::BitWriter bits;
        // The end code comes with no clear code before it, and a pixel code follows it, so the
        // case shows whether the check stops at the same place as the decoder does.
        bits.Put(17, 5);
        bits.Put(3, 5);
        std::vector<uint8_t> gif = Assemble(image, gif_bytes::ImageData(4, bits.Bytes()));
        gif.push_back(0x3B);
        cases.push_back({"first code the end code", gif});
    }
    {
        Image above = image;
        // The pixels need 4 bits, but with minimum code size 7 the clear code becomes 128 and the
        // first codes are 8 bits wide.
        above.min_code_size = 7;
        cases.push_back({"minimum code size above the depth", MakeGif(above)});
    }
    // No case states its own verdict. The screen from LoadOnMachine decides, and CheckShowGif has
    // to agree with it, so a new case needs nothing but a name and a stream.
    for (const auto& [name, gif] : cases) {
        SCOPED_TRACE(name);
        const LoadResult run = LoadOnMachine(gif);
        ASSERT_EQ(run.exit_code, 0);
        size_t drawn = 0;
        const std::vector<uint8_t> expected = ExpectedScreen(0, 0, image.width, image.height, image.pixels);
        // Counts the image's pixels that came out right. Places where the expected screen is 0 lie
        // outside the image and are skipped, or an empty screen would score on its borders.
        for (size_t i = 0; i < expected.size(); ++i) drawn += expected[i] != 0 && run.screen[i] == expected[i];
        const pack::PictureReport report = pack::CheckShowGif(gif);
        // Checked in both directions: a picture drawn whole must pass, and one with even a single
        // pixel missing must not.
        EXPECT_EQ(report.Showable(), drawn == image.pixels.size()) << report.stop;
        if (!report.Showable()) {
            EXPECT_TRUE(Has(report.stop, "the decoder draws " + std::to_string(drawn) + " of the image's 2560 pixels"))
                << report.stop;
        }
    }
}

TEST(PictureCheck, CountsThePixelsOfTheImageData) {
    const pack::PictureReport good = pack::CheckShowGif(GoodGif());
    // An ASSERT, because the next line reads facts[3] and must not run on a shorter list.
    ASSERT_EQ(good.facts.size(), 4u);
    EXPECT_TRUE(Has(good.facts[3], ", 307200 pixels,")) << good.facts[3];
    // A descriptor of 320 x 480 in front of 640 x 480 pixels of data.
    std::vector<uint8_t> gif = GoodGif();
    // Changes the width from 0280h to 0140h, 640 to 320, and leaves the image data alone. The
    // descriptor then promises 320 x 480 = 153600 pixels while the data still holds 307200.
    gif[786] = 0x40, gif[787] = 0x01;
    std::string notes;
    for (const auto& w : pack::CheckShowGif(gif).warnings) notes += w + "\n";
    EXPECT_TRUE(Has(notes, "the image data holds 307200 pixels, the image 153600")) << notes;
}

TEST(ShowInfo, DescribesAShowAndWhatStopsOne) {
    const auto show = pack::AssembleShow(CodeStandIn(3000, 1000), StoredSections(GoodGif(), "Grüße ♥\nline two"), "code");
    const pack::ShowInfo good = pack::DescribeShow(show, "velmora.EXE");
    EXPECT_TRUE(good.can_be_show) << good.report;
    for (const char* line : {"base        3000 (mark at 1000, packed)\n",
                             "  glyph table        3000       5120\n", "  cycle table        8120        768\n",
                             "  message            8888        765\n", "  | Grüße ♥\n  | line two\n",
                             "  signature   GIF87a\n", "flags D7h (global table of 256 entries, colour resolution 6",
                             "cycle table all values 0 to 63\n"}) {
        EXPECT_TRUE(Has(good.report, line)) << line << "\n" << good.report;
    }

    auto damaged = show;
    // The picture starts at 3000 + 6653 and its descriptor 781 bytes further on. The five bytes
    // put in there are a comment extension: its two-byte label, a sub-block of length 1 holding
    // 'x', and the closing zero.
    damaged.insert(damaged.begin() + 3000 + 6653 + 781, {0x21, 0xFE, 1, 'x', 0});
    auto cut = show;
    // Keeps the glyph and cycle tables whole and 100 of the message's 765 bytes, so the message is
    // the first section to come up short.
    cut.resize(3000 + 5888 + 100);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* says;
        bool can_be_show;
    } cases[] = {
        {"code without a mark", std::vector<uint8_t>(20000, 0x90), "cannot be a show: code: no resource base mark", false},
        {"code never packed", CodeStandIn(20000, 1000), "cannot be a show: the program was never packed", false},
        {"cut inside the message", cut, "cannot be a show: the show fails with run-time error 100 in the message's loader",
         false},
        // The show still runs to its end over a picture its decoder stops at.
        {"a picture the decoder stops at", damaged,
         "a show, but without its whole picture: the decoder stops here: extension block before the image descriptor",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pack::ShowInfo info = pack::DescribeShow(c.file, "code");
        // can_be_show and the text are checked apart, because a show with a broken picture still
        // counts as a show while its report names the fault.
        EXPECT_EQ(info.can_be_show, c.can_be_show);
        EXPECT_TRUE(Has(info.report, c.says)) << info.report;
    }
}

TEST(PackCommand, ExitCodesAndMessages) {
    ScratchDir dir;
    pack_test::WriteText(dir / "bad.txt", "Preis: 5 €\n");
    // The message has room for 764 characters, so 800 of them are 36 too many, the number the
    // error must name.
    pack_test::WriteText(dir / "long.txt", std::string(800, 'x'));
    pack_test::WriteText(dir / "ok.txt", "Hallo ♥\n");
    pack_test::WriteBytes(dir / "pic.gif", GoodGif());
    // A GIF of 0 x 0 pixels (stb_image would read it as one black pixel).
    pack_test::WriteBytes(dir / "empty.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                               ',', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x44, 1, 0, ';'});
    // Sparse: refused from their sizes, never read.
    pack_test::WriteText(dir / "huge.txt", "x");
    // 5 MiB, above the limit of 4 MiB; the same file serves as message, typeface and colour file
    // in the cases below.
    fs::resize_file(dir / "huge.txt", 5 << 20);
    pack_test::WriteText(dir / "huge.png", "x");
    // One byte over the limit: 100 million pixels of 16-bit RGBA take 8 bytes each, 800,000,000 in
    // all.
    fs::resize_file(dir / "huge.png", 800'000'001);
    const std::string bad = (dir / "bad.txt").string(), ok = (dir / "ok.txt").string(), pic = (dir / "pic.gif").string();
    const std::string out = (dir / "velmora.EXE").string(), huge = (dir / "huge.txt").string();
    // The link points to the output's name, where no file exists during these cases. The program
    // must therefore see that both names lead to one place without an existing file to compare.
    fs::create_symlink("velmora.EXE", dir / "link");
    // The exit codes sort the failures: 64 for a wrong command line, 2 for an input that cannot be
    // used, 3 for an output that cannot be written, and 1 when --info reads a file that is not a
    // show.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string err;        // a part of standard error
        bool converts = false;  // gets as far as converting the picture
    } cases[] = {
        // With no arguments at all, how to use it, not the first thing missing.
        {"nothing", {}, 64, "usage: velmora-pack --picture PICTURE --message TEXT [options] -o FILE\n"},
        {"no picture", {"--message", ok, "-o", out}, 64, "velmora-pack: --picture is missing (see --help)"},
        {"unknown option", {"--colour", "x"}, 64, "unknown option '--colour'"},
        {"no output named", {"--picture", pic, "--message", ok}, 64, "-o FILE is missing"},
        {"value missing", {"--picture"}, 64, "--picture needs a file name"},
        {"info with others", {"--info", out, "--dither"}, 64, "--info takes no other options"},
        {"a character code page 437 lacks", {"--picture", pic, "--message", bad, "-o", out}, 2,
         "velmora-pack: " + bad + ":1:10: '€' (U+20AC) is not in code page 437\n"},
        {"a message too long", {"--picture", pic, "--message", (dir / "long.txt").string(), "-o", out}, 2,
         "too long by 36 bytes"},
        {"a missing picture", {"--picture", (dir / "none.png").string(), "--message", ok, "-o", out}, 2,
         "none.png: cannot open: No such file or directory"},
        {"a code file without a mark", {"--picture", pic, "--message", ok, "--code", ok, "-o", out}, 2,
         "no resource base mark", true},
        {"an output that cannot be written", {"--picture", pic, "--message", ok, "-o", (dir / "no" / "velmora.EXE").string()},
         3, "cannot write: no directory", true},
        {"info on a missing file", {"--info", (dir / "none").string()}, 2, "cannot open"},
        {"info on a directory", {"--info", dir.path.string()}, 2, "velmora-pack: " + dir.path.string() + ": is a directory\n"},
        {"info on a text", {"--info", ok}, 1, ""},
        {"a picture of 0 x 0", {"--picture", (dir / "empty.gif").string(), "--message", ok, "-o", out}, 2,
         "empty.gif: the picture is 0 x 0 pixels: there is nothing to show\n"},
        {"a message over its limit", {"--picture", pic, "--message", huge, "-o", out}, 2,
         "velmora-pack: " + huge + ": larger than 4 MiB, the most a message file may be\n"},
        {"a typeface over its limit", {"--picture", pic, "--message", ok, "--font", huge, "-o", out}, 2,
         huge + ": larger than 4 MiB, the most a typeface file may be\n"},
        {"colours over their limit", {"--picture", pic, "--message", ok, "--colours", huge, "-o", out}, 2,
         huge + ": larger than 4 MiB, the most a colour file may be\n"},
        {"a picture over its limit", {"--picture", (dir / "huge.png").string(), "--message", ok, "-o", out}, 2,
         "huge.png: larger than 800 MB, the most a picture (100 million pixels of 16-bit RGBA) may be\n"},
        {"a message from a device", {"--picture", pic, "--message", "/dev/zero", "-o", out}, 2,
         "velmora-pack: /dev/zero: is a device, not a file or a pipe\n"},
        {"one file for the show and the page", {"--picture", pic, "--message", ok, "-o", out, "--html", out}, 64,
         "name the same file, which cannot hold both"},
        {"the page by a link to the show", {"--picture", pic, "--message", ok, "-o", out, "--html", (dir / "link").string()},
         64, "name the same file, which cannot hold both"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compare with what ExpectedRun returns and not with the table's own columns: it is also
        // told whether the case gets as far as converting the picture, which not every build can
        // do.
        const pack_test::Outcome expected = pack_test::ExpectedRun(c.exit_code, c.err, c.converts);
        const auto r = RunPack(c.args, dir.path);
        EXPECT_EQ(r.exit_code, expected.exit_code) << r.err;
        EXPECT_TRUE(Has(r.err, expected.err)) << r.err;
        // All the cases share one output name, so a file left by one of them would also fail those
        // after it; the first failure listed is the one to look into.
        EXPECT_FALSE(fs::exists(out)) << "a failed run wrote its output";
    }
    const auto help = RunPack({"--help"}, dir.path);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("usage: velmora-pack ")) << help.out;
    EXPECT_TRUE(Has(help.out, "exit codes:")) << help.out;
    for (const char* ask : {"-h", "-?"}) EXPECT_EQ(RunPack({ask}, dir.path).out, help.out) << ask;
    const auto usage = RunPack({}, dir.path);
    // A bare call is an error, so its text goes to standard error and standard output stays empty,
    // unlike --help, which prints to standard output and exits with 0.
    EXPECT_TRUE(Has(usage.err, "velmora-pack --help")) << usage.err;
    EXPECT_EQ(usage.out, "");
    const auto version = RunPack({"--version"}, dir.path);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "velmora-pack " VELMORA_VERSION "\n");
}

// What an input holds is echoed with its zero bytes, controls and direction
// marks escaped, each line whole, and every line of the report printed.
TEST(PackCommand, EchoedInputIsShownEscapedAndWhole) {
    ScratchDir dir;
    std::string font = pack_test::ReadText(pack_test::StoredData("font.txt"));
    // The length is given because the zero byte would otherwise end the view after 'a'. The 13
    // bytes are the ten one-byte characters, with the newline among them, and the three UTF-8
    // bytes of U+202E.
    constexpr std::string_view kLine("a\0b\u202Ec\x1b[2J\\\n", 13);
    font.insert(0, kLine);
    // The space after 10 keeps the search from matching glyph 100. Glyphs 10 to 255 are 246 in
    // number: the message lists ten and counts the other 236.
    font.resize(font.find("glyph 10 "));   // glyphs 10 to 255 missing
    pack_test::WriteText(dir / "font.txt", font);
    pack_test::WriteText(dir / "rtl.txt", "abc\u202Edef\n");
    pack_test::WriteBytes(dir / "pic.gif", GoodGif());
    const std::string pic = (dir / "pic.gif").string(), out = (dir / "x.EXE").string();
    // The message file is bad too, but the exact comparison below allows the font's errors alone.
    // The second run leaves out --font and so gets as far as the message.
    const auto bad_font = RunPack({"--picture", pic, "--message", (dir / "rtl.txt").string(), "--font",
                                   (dir / "font.txt").string(), "-o", out},
                                  dir.path);
    EXPECT_EQ(bad_font.exit_code, 2);
    EXPECT_EQ(bad_font.err, "velmora-pack: " + (dir / "font.txt").string() +
                                ":1: expected a header 'glyph N', found 'a\\0b\\u202ec\\x1b[2J\\\\'\n"
                                "velmora-pack: " + (dir / "font.txt").string() +
                                ": glyphs missing: 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 and 236 more\n");
    const auto bad_message = RunPack({"--picture", pic, "--message", (dir / "rtl.txt").string(), "-o", out}, dir.path);
    EXPECT_EQ(bad_message.exit_code, 2);
    EXPECT_EQ(bad_message.err, "velmora-pack: " + (dir / "rtl.txt").string() + ":1:4: U+202E is not in code page 437\n");
    EXPECT_FALSE(fs::exists(out));
}

// A pipe is read to its end (--message /dev/stdin works); a FIFO that no
// process writes is given up after a while, not waited on for ever.
TEST(PackCommand, PipesAreReadAndAFifoWithoutAWriterIsGivenUp) {
    ScratchDir dir;
    pack_test::WriteBytes(dir / "pic.gif", GoodGif());
    ASSERT_EQ(mkfifo((dir / "text").c_str(), 0600), 0);
    const std::string out = (dir / "x.EXE").string();
    // With --verbatim the GIF is taken as it is, so this test needs no quantiser. Both runs use
    // the same arguments and the same FIFO.
    const std::vector<std::string> args = {"--picture", (dir / "pic.gif").string(), "--verbatim", "--message",
                                           (dir / "text").string(), "-o", out};
    // Shortens the wait to 200 ms, the 0.2 s in the message, so that the test does not sit through
    // the usual one.
    const auto silent = RunPack(args, dir.path, {"VELMORA_STALL_MS=200"});
    EXPECT_EQ(silent.exit_code, 2);
    EXPECT_EQ(silent.err, "velmora-pack: " + (dir / "text").string() +
                              ": nothing to read for 0.2 s (a pipe or FIFO without a writer?)\n");
    EXPECT_FALSE(fs::exists(out));

    // Opening a FIFO for writing blocks until a reader opens it, so the write needs a thread of
    // its own beside the run.
    std::thread writer([&] { pack_test::WriteText(dir / "text", "from a pipe"); });
    const auto piped = RunPack(args, dir.path);
    writer.join();
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    const auto show = pack_test::ReadBytes(out);
    const uint32_t base = pack::FindBaseMark(show, out).base;
    // The section has a fixed size of 765 bytes, and decoding it must give back the piped text
    // without the filling behind it.
    EXPECT_EQ(pack::DecodeMessageSection(std::span(show).subspan(base + 5888, 765)), "from a pipe");
}

// A write cut by the file size limit ends the run as a failed write: exit 3,
// the older show as it was, no hidden file.
TEST(PackCommand, TheFileSizeLimitIsAFailedWrite) {
    ScratchDir dir;
    pack_test::WriteBytes(dir / "pic.gif", GoodGif());
    pack_test::WriteText(dir / "text.txt", "x");
    pack_test::WriteText(dir / "x.EXE", "older");
    // bash counts this limit in units of 1024 bytes, so no file may grow past 64 KiB. Going past
    // it raises SIGXFSZ, which by default kills the process; exit code 3 and a message show that
    // the program outlives the signal and reports the write. With exec, the code seen is the
    // program's own.
    const std::string command = "ulimit -f 64; exec '" + (fs::path(VELMORA_BINARY_DIR) / "velmora-pack").string() +
                                "' --picture pic.gif --verbatim --message text.txt -o x.EXE";
    test_support::ChildOptions options;
    options.cwd = dir.path;
    // The child's output is kept in the scratch directory, which is why .stderr and .stdout are in
    // the list of files below.
    options.output = dir.path;
    const auto r = test_support::RunChild("/bin/bash", {"-c", command}, options);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "x.EXE: cannot write: File too large")) << r.err;
    EXPECT_EQ(pack_test::ReadText(dir / "x.EXE"), "older");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The whole directory is compared, hidden names included, so a temporary file left behind
    // fails the test. The names are sorted first because a directory is listed in no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{".stderr", ".stdout", "pic.gif", "text.txt", "x.EXE"}));
}

// The page and the show of one run: both or neither.
TEST(PackCommand, WritesTheShowAndItsPageTogetherOrNeither) {
    if (!fs::exists(fs::path(VELMORA_BINARY_DIR) / "velmora-player.html")) {
        GTEST_SKIP() << "the page player is not built (make web)";
    }
    ScratchDir dir;
    pack_test::WriteBytes(dir / "pic.gif", GoodGif());
    pack_test::WriteText(dir / "text.txt", "x");
    pack_test::WriteText(dir / "page.html", "older");
    const std::vector<std::string> inputs = {"--picture", (dir / "pic.gif").string(), "--verbatim", "--message",
                                             (dir / "text.txt").string(), "--html", (dir / "page.html").string()};
    std::vector<std::string> args = inputs;
    // The directory "no" does not exist, so the show cannot be written although the page could be.
    // The older page must survive that.
    args.insert(args.end(), {"-o", (dir / "no" / "x.EXE").string()});
    const auto failed = RunPack(args, dir.path);
    EXPECT_EQ(failed.exit_code, 3) << failed.err;
    EXPECT_EQ(pack_test::ReadText(dir / "page.html"), "older");
    // Starts again from the inputs, so that -o is given once and not twice.
    args = inputs;
    args.insert(args.end(), {"-o", (dir / "x.EXE").string()});
    const auto made = RunPack(args, dir.path);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_TRUE(Has(pack_test::ReadText(dir / "page.html"), "<html")) << "the page was not written";
    EXPECT_TRUE(fs::exists(dir / "x.EXE"));
}

TEST(PackCommand, NeverWritesTheShowOverAnInput) {
    ScratchDir dir;
    pack_test::WriteBytes(dir / "pic.gif", GoodGif());
    pack_test::WriteText(dir / "text.txt", "Hallo\n");
    // Copies, because the cases name these files as the output; a failing test then spoils the
    // copy and not the stored file.
    fs::copy_file(pack_test::StoredData("font.txt"), dir / "font.txt");
    fs::copy_file(pack_test::StoredData("colours.txt"), dir / "colours.txt");
    const std::string pic = (dir / "pic.gif").string(), text = (dir / "text.txt").string();
    const std::vector<std::string> inputs = {"--picture", pic, "--message", text, "--font", (dir / "font.txt").string(),
                                             "--colours", (dir / "colours.txt").string()};
    // The message is named with an extra "." in its path, so comparing the names as text would not
    // be enough to find that it is the input.
    const struct {
        const char* option;
        std::string output;   // the same file, named another way
    } cases[] = {
        {"--picture", pic},
        {"--message", (dir / "." / "text.txt").string()},
        {"--font", (dir / "font.txt").string()},
        {"--colours", (dir / "colours.txt").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // Read before the run, so the check afterwards covers the content and not just that the
        // file still exists.
        const auto before = pack_test::ReadBytes(c.output);
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-o", c.output});
        const auto r = RunPack(args, dir.path);
        EXPECT_EQ(r.exit_code, 64) << r.err;
        EXPECT_TRUE(Has(r.err, std::string("is the ") + c.option + " file")) << r.err;
        // One line means that the clash is reported once, for the option it concerns, with no
        // other error behind it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(pack_test::ReadBytes(c.output), before) << "the input was overwritten";
    }
    // The code may be the output: the new show keeps the code it was made from.
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
    // The built program is copied too, since this run replaces its own --code file.
    fs::copy_file(VELMORA_EXE, dir / "velmora.EXE");
    const std::string show = (dir / "velmora.EXE").string();
    std::vector<std::string> args = {"--picture", pic, "--message", text, "--code", show, "-o", show};
    ASSERT_EQ(RunPack(args, dir.path).exit_code, 0);
    EXPECT_EQ(RunPack({"--info", show}, dir.path).exit_code, 0);
}

TEST(PackCommand, MakesAShowFromAPictureAndAText) {
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
    ScratchDir dir;
    pack_test::WriteBytes(dir / "wide.png", pack_test::MakePng(200, 50, [](int x, int, uint8_t* p) {
                              p[0] = uint8_t(x), p[1] = 128, p[2] = uint8_t(255 - x);
                          }));
    pack_test::WriteText(dir / "text.txt", "Grüße aus dem Süden ☺\n");
    fs::create_directory(dir / "show");
    const std::string out = (dir / "show" / "velmora.EXE").string();
    // The code, font and colours default to the built velmora.EXE and the stored files.
    const auto made = RunPack({"--picture", (dir / "wide.png").string(), "--message", (dir / "text.txt").string(), "--dither",
                               "-o", out},
                              dir.path);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The text has 21 characters once its newline is dropped, and 21 + 743 fills the 764 a message
    // holds. The comparison is exact, so any further note would fail here.
    EXPECT_EQ(made.err, "velmora-pack: " + (dir / "text.txt").string() +
                            ": note: 743 spaces follow the text, about 99 s of empty band before it starts again "
                            "(--repeat fills them with copies of the text)\n");
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    // The show is a program, so its file must be executable: 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    const auto built = pack_test::ReadBytes(VELMORA_EXE);
    const auto show = pack_test::ReadBytes(out);
    const pack::BaseMark mark = pack::FindBaseMark(built, "velmora.EXE");
    EXPECT_EQ(pack::FindBaseMark(show, out).base, mark.base);
    // The new show must repeat the code byte for byte up to the base; what comes after the base is
    // replaced.
    EXPECT_TRUE(std::equal(built.begin(), built.begin() + mark.base, show.begin())) << "the code changed";
    EXPECT_EQ(pack::DecodeMessageSection(std::span(show).subspan(mark.base + 5888, 765)), "Grüße aus dem Süden ☺");

    const auto described = RunPack({"--info", out}, dir.path);
    EXPECT_EQ(described.exit_code, 0) << described.out;
    EXPECT_TRUE(Has(described.out, "a show: the loaders find every section")) << described.out;
}

TEST(PackCommand, VerbatimTakesADamagedGifAsItIs) {
    ScratchDir dir;
    std::vector<uint8_t> damaged = GoodGif();
    damaged[790] |= 0x80;   // a local table the show would not read
    pack_test::WriteBytes(dir / "damaged.gif", damaged);
    pack_test::WriteText(dir / "text.txt", "x");
    const std::string out = (dir / "test.EXE").string();
    const auto made = RunPack({"--picture", (dir / "damaged.gif").string(), "--verbatim", "--message",
                               (dir / "text.txt").string(), "-o", out},
                              dir.path);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Under --verbatim a picture that cannot be drawn is worth a note but is no failure; the show
    // is still written.
    EXPECT_TRUE(Has(made.err, "note: the show cannot draw it: a local colour table")) << made.err;
    EXPECT_FALSE(Has(made.err, "rename")) << made.err;   // a show plays under any name
    const auto show = pack_test::ReadBytes(out);
    const uint32_t base = pack::FindBaseMark(show, out).base;
    // The picture is the last section and runs to the end of the file, so this compares all of it,
    // down to the changed flag, and would also catch bytes added behind it.
    EXPECT_EQ(std::vector<uint8_t>(show.begin() + base + 6653, show.end()), damaged);
    const auto info = RunPack({"--info", out}, dir.path);
    EXPECT_EQ(info.exit_code, 0);   // the show runs, without its picture
    EXPECT_TRUE(Has(info.out, "a show, but without its whole picture: the show cannot draw it: a local colour table"))
        << info.out;
}

}  // namespace
