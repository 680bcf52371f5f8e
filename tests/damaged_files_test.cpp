// damaged_files_test.cpp -- damaged program files through the real command line: exit code, output, screen, nothing lost
//
// Each row builds a program file from the built velmora.EXE (its resource
// block found through the base mark), runs the show headless in a fresh
// directory with a key that ends the ticker, and checks the exit code, the
// run-time error report on standard output, the final screen (a dump at the
// end) and, where the show gets as far as the picture, display memory during
// the fade-in against the plain model of the picture section. Afterwards the
// program file is byte-identical, the directory holds exactly what it held
// with the same times and modes, and the fresh HOME and TMPDIR are empty.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gif_bytes.h"
#include "show/resource_base.h"
#include "test_support.h"
#include "tests/fuzz/picture_model.h"
#include "tools/pack/show_file.h"

namespace fs = std::filesystem;

namespace {

using test_support::Bytes;
using test_support::ChildOptions;
using test_support::ChildResult;
using test_support::ReadBytes;
using test_support::ReadText;
using test_support::RunChild;
using test_support::WriteBytes;

// Fade-in from about 0.1 s to 4.4 s of virtual time: the picture is whole and the ticker not yet drawn.
constexpr const char* kDuringFadeIn = "3";
// Second 8 lies well past the end of the fade-in, so the key reaches the ticker and not the
// picture phase that the middle dump looks at.
constexpr const char* kKeyAfterFadeIn = "--keys=8:Space";
constexpr const char* kUntil = "--until=60";
// Real time, unlike the virtual seconds above. A child that passes it fails the ended_by_itself
// check instead of hanging the test run.
constexpr auto kWallClockBound = std::chrono::seconds(120);

// What a directory holds: every entry's kind, size, mode, modification time and contents.
std::map<std::string, std::string> Listing(const fs::path& dir) {
    // Keyed by relative path and sorted, so two listings compare equal whatever order the
    // directory iterator yields.
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        // lstat describes a symbolic link itself, so the /dev/zero link of the device row is
        // listed as a link and not as its target.
        lstat(e.path().c_str(), &st);
        std::ostringstream s;
        s << st.st_mode << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ';
        // Contents are read for regular files only: opening the FIFO would wait for a writer, and
        // reading /dev/zero would never end. They go in as a hash, which keeps the entry short
        // when a comparison fails.
        if (S_ISREG(st.st_mode)) {
            const Bytes b = ReadBytes(e.path());
            s << std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        entries[fs::relative(e.path(), dir).string()] = s.str();
    }
    return entries;
}

// The built program and where its resource block starts.
struct Program {
    Bytes bytes;
    uint32_t base = 0;
    // Read once, on the first call, and shared by all rows in the process. The rows get it const
    // and build their damaged files as copies.
    static const Program& Built() {
        static const Program p = [] {
            Program q;
            q.bytes = ReadBytes(VELMORA_EXE);
            q.base = pack::FindBaseMark(q.bytes, VELMORA_EXE).base;
            return q;
        }();
        return p;
    }
    // Turns an offset within the resource block into a position in the file. With the default base
    // 8710, At(5120) would be 13830, so Cut(At(n)) leaves exactly n bytes of the block.
    uint32_t At(uint32_t section_offset) const { return base + section_offset; }
    // Keeps the first `size` bytes. The size must not exceed that of the built program, as nothing
    // here checks it.
    Bytes Cut(uint32_t size) const { return Bytes(bytes.begin(), bytes.begin() + size); }
    // Replaces everything from the picture section on. That section is the last and runs to the
    // end of the file, so a picture of another length moves no other section, and the base mark
    // stays valid.
    Bytes WithPicture(const Bytes& picture) const {
        Bytes out = Cut(At(kPictureSectionOffset));
        out.insert(out.end(), picture.begin(), picture.end());
        return out;
    }
    Bytes PictureSection() const { return Bytes(bytes.begin() + At(kPictureSectionOffset), bytes.end()); }
};

// The fixtures hold a picture section only, not a whole program file, so they go through
// WithPicture before use.
Bytes Fixture(const char* name) {
    return ReadBytes(fs::path(VELMORA_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "picture" / name);
}

// LZW codes, least significant bit first, in sub-blocks of 255 bytes.
Bytes ImageData(uint8_t min_code_size, const std::vector<std::pair<uint16_t, int>>& codes) {
    // Each pair is a code and its width in bits. The widths are written as given, so the caller
    // has to widen the codes at the same points as the decoder does.
    gif_bytes::BitWriter bits;
    for (const auto& [code, width] : codes) bits.Put(code, width);
    return gif_bytes::ImageData(min_code_size, bits.Bytes());
}

// A GIF87a stream with a global table of 2^bits entries and one image.
Bytes Gif(int16_t width, int16_t height, int bits, const Bytes& image_data) {
    // Width and height go low byte first: 640 becomes 0x80 0x02 and 2000 becomes 0xD0 0x07. In the
    // flags byte the top bit announces the global table and the low three bits hold bits - 1, so
    // one bit gives 0xF0 and a table of two colours. The background index and aspect byte are
    // zero.
    Bytes g = {'G', 'I', 'F', '8', '7', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
               uint8_t(height >> 8), uint8_t(0xF0 | (bits - 1)), 0, 0};
    // Three bytes per entry: for bits = 1 that is six bytes, 0, 29, 58, 87, 116 and 145. In larger
    // tables the values wrap at 256.
    for (int i = 0; i < (3 << bits); ++i) g.push_back(uint8_t(i * 29));
    const Bytes descriptor = gif_bytes::Descriptor(0, 0, width, height, 0);
    g.insert(g.end(), descriptor.begin(), descriptor.end());
    g.insert(g.end(), image_data.begin(), image_data.end());
    g.push_back(';');
    return g;
}

// 640 x 2000 pixels of one colour, which run past the end of display memory:
// after the clear code each code is the next table entry, one pixel longer
// than the one before, until the table is full.
Bytes TallerThanDisplayMemory() {
    // With a minimum code size of 2 the clear code is 4, the end code is 5, the first free entry
    // is 6 and codes start 3 bits wide. Code 1 then draws a single pixel of colour 1.
    std::vector<std::pair<uint16_t, int>> codes = {{4, 3}, {1, 3}};
    int width = 3;
    uint32_t pixels = 1;
    // Each code names the entry the decoder is just about to create, which stands for the previous
    // string plus its own first pixel. Code 6 thus draws 2 pixels, code 7 draws 3, and so on. The
    // loop stops after code 1604, when the sum 1 + 2 + ... + 1600 gives 1,280,800 pixels, the
    // first total to reach 640 x 2000.
    for (uint16_t next = 6; next < 4096 && pixels < 640u * 2000u; ++next) {
        codes.push_back({next, width});
        pixels += next - 4;
        // The width grows once the next code no longer fits: after code 7 the next is 8, so it is
        // written in 4 bits. GIF codes never get wider than 12 bits.
        if (next + 1 >= (1 << width) && width < 12) ++width;
    }
    // The end code takes the current width like any other code, here 11 bits.
    codes.push_back({5, width});
    return Gif(640, 2000, 1, ImageData(2, codes));
}

// Copied and ReadOnly run the damaged file itself as the program. In the other places the built
// program runs and is pointed at the directory, because what lies there cannot be executed or does
// not exist.
enum class Place { Copied, ReadOnly, Missing, Directory, Fifo, Device, Beside };
// GraphicsBlanked is the state a failing loader leaves: mode 101h with the screen off. TextAsSaved
// is mode 03h with the screen on, the ROM font back and the blank text page restored.
enum class EndScreen { GraphicsBlanked, TextAsSaved };
// None takes no dump during the fade-in, for rows that end before it. Model compares all of
// display memory with the picture model. Blank expects the model to decode no pixel and display
// memory to be all zero.
enum class PictureCheck { None, Model, Blank };

// One row of the table. `file` may be null only for Missing, Directory, Fifo and Device; the other
// places call it unchecked. A null `error_at` means a normal end with nothing on standard output.
// The exit code of a failing row is also the number in its run-time error report.
struct Row {
    const char* name;
    Place place;
    std::function<Bytes(const Program&)> file;   // the program file in the directory
    int exit_code;
    const char* error_at;                        // the loader named in the run-time error report
    EndScreen end;
    PictureCheck picture;
    const char* card = "vbe";                    // --card
};

// The cuts pin down both sides of each section boundary. With 5119 bytes of the block left the
// glyph loader fails, with 5120 the cycle loader does; 6652 bytes still stop LoadMessage, while
// 6653 satisfy it and leave an empty picture section. In the rows that damage the picture alone,
// the show still runs to its end with exit code 0.
const Row kRows[] = {
    {"missing_file", Place::Missing, nullptr, 2, "LoadGlyphTable", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"directory_named_like_the_file", Place::Directory, nullptr, 5, "LoadGlyphTable", EndScreen::GraphicsBlanked,
     PictureCheck::None},
    // Not a plain file: the open must not wait for a writer, nor a read for a terminal.
    {"fifo_named_like_the_file", Place::Fifo, nullptr, 5, "LoadGlyphTable", EndScreen::GraphicsBlanked,
     PictureCheck::None},
    {"device_named_like_the_file", Place::Device, nullptr, 5, "LoadGlyphTable", EndScreen::GraphicsBlanked,
     PictureCheck::None},
    {"empty_file", Place::Beside, [](const Program&) { return Bytes{}; }, 100, "LoadGlyphTable",
     EndScreen::GraphicsBlanked, PictureCheck::None},
    {"read_only_file", Place::ReadOnly, [](const Program& p) { return p.bytes; }, 5, "LoadGlyphTable",
     EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_at_glyph_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(0)); }, 100, "LoadGlyphTable",
     EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_inside_glyph_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(2560)); }, 100,
     "LoadGlyphTable", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_one_byte_short_of_cycle_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(5119)); }, 100,
     "LoadGlyphTable", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_at_cycle_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(kCycleSectionOffset)); }, 100,
     "LoadCycleTable", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_inside_cycle_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(5500)); }, 100,
     "LoadCycleTable", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_at_message_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(kMessageSectionOffset)); },
     100, "LoadMessage", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_inside_message_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(6300)); }, 100,
     "LoadMessage", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"cut_one_byte_short_of_picture_section", Place::Copied, [](const Program& p) { return p.Cut(p.At(6652)); },
     100, "LoadMessage", EndScreen::GraphicsBlanked, PictureCheck::None},
    {"picture_section_empty", Place::Copied, [](const Program& p) { return p.Cut(p.At(kPictureSectionOffset)); }, 0,
     nullptr, EndScreen::TextAsSaved, PictureCheck::Blank},
    {"cut_inside_gif_header", Place::Copied, [](const Program& p) { return p.Cut(p.At(kPictureSectionOffset + 7)); },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Blank},
    {"cut_inside_colour_table", Place::Copied,
     [](const Program& p) { return p.Cut(p.At(kPictureSectionOffset + 13 + 300)); }, 0, nullptr,
     EndScreen::TextAsSaved, PictureCheck::Blank},
    {"cut_inside_image_data", Place::Copied,
     [](const Program& p) { return p.Cut(p.At(kPictureSectionOffset) + uint32_t(p.PictureSection().size() / 2)); },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Model},
    {"stored_picture", Place::Copied, [](const Program& p) { return p.bytes; }, 0, nullptr, EndScreen::TextAsSaved,
     PictureCheck::Model},
    {"bad_signature", Place::Copied, [](const Program& p) { return p.WithPicture(Fixture("bad_signature.gif")); }, 0,
     nullptr, EndScreen::TextAsSaved, PictureCheck::Blank},
    {"extension_before_image_descriptor", Place::Copied,
     [](const Program& p) { return p.WithPicture(Fixture("extension_first.gif")); }, 0, nullptr,
     EndScreen::TextAsSaved, PictureCheck::Blank},
    {"local_colour_table", Place::Copied, [](const Program& p) { return p.WithPicture(Fixture("local_table.gif")); },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Model},
    {"min_code_size_0", Place::Copied, [](const Program& p) { return p.WithPicture(Fixture("min_code_size_0.gif")); },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Blank},
    {"min_code_size_1", Place::Copied, [](const Program& p) { return p.WithPicture(Fixture("min_code_size_1.gif")); },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Blank},
    {"min_code_size_9", Place::Copied, [](const Program& p) { return p.WithPicture(Fixture("min_code_size_9.gif")); },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Blank},
    {"min_code_size_12", Place::Copied,
     [](const Program& p) { return p.WithPicture(Fixture("min_code_size_12.gif")); }, 0, nullptr,
     EndScreen::TextAsSaved, PictureCheck::Blank},
    {"codes_beyond_next_free", Place::Copied,
     [](const Program& p) { return p.WithPicture(Fixture("codes_beyond_next_free.gif")); }, 0, nullptr,
     EndScreen::TextAsSaved, PictureCheck::Model},
    {"stream_ends_before_end_code", Place::Copied,
     [](const Program& p) { return p.WithPicture(Fixture("no_end_code.gif")); }, 0, nullptr, EndScreen::TextAsSaved,
     PictureCheck::Model},
    {"sub_block_runs_past_end_of_file", Place::Copied,
     [](const Program& p) { return p.WithPicture(Fixture("block_past_end.gif")); }, 0, nullptr,
     EndScreen::TextAsSaved, PictureCheck::Model},
    {"image_larger_than_display_memory", Place::Copied,
     [](const Program& p) { return p.WithPicture(TallerThanDisplayMemory()); }, 0, nullptr, EndScreen::TextAsSaved,
     PictureCheck::Model},
    {"image_larger_than_display_memory_128k_window", Place::Copied,
     [](const Program& p) { return p.WithPicture(TallerThanDisplayMemory()); }, 0, nullptr, EndScreen::TextAsSaved,
     PictureCheck::Model, "vbe128"},
    {"random_picture_section", Place::Copied,
     [](const Program& p) { return p.WithPicture(Fixture("gif_then_random.bin")); }, 0, nullptr,
     EndScreen::TextAsSaved, PictureCheck::Model},
    {"message_of_line_ends_only", Place::Copied,
     [](const Program& p) {
         // Only the message section changes. Its 765 bytes end exactly where the picture section
         // begins (5888 + 765 = 6653), so the stored picture stays whole and can be held against
         // the model.
         Bytes out = p.bytes;
         std::fill_n(out.begin() + p.At(kMessageSectionOffset), 765, uint8_t(~13));   // stored complemented
         return out;
     },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Model},
    {"random_resource_block", Place::Copied,
     [](const Program& p) {
         // The code in front of the block is kept, base mark included, so the program still starts
         // and finds its block. Of the 9000 random bytes the first 6653 fill the three fixed
         // sections and 2347 are left as the picture.
         Bytes out = p.Cut(p.At(0));
         // A fixed seed gives the same bytes on every run. The row depends on this, since it
         // expects this particular picture section to decode to nothing.
         std::mt19937 rng(20261222);
         for (int i = 0; i < 9000; ++i) out.push_back(uint8_t(rng()));
         return out;
     },
     0, nullptr, EndScreen::TextAsSaved, PictureCheck::Blank},
};

// Runs `program` with `cwd` as its working directory and HOME and TMPDIR
// pointing at `home`; output goes to files in `output`.
ChildResult RunShow(const fs::path& program, const fs::path& cwd, const fs::path& home, const fs::path& output,
                    const std::vector<std::string>& args) {
    ChildOptions options;
    options.cwd = cwd;
    options.output = output;
    // Both variables name the same directory, so a single check for emptiness covers stray files
    // in either.
    options.env = {"HOME=" + home.string(), "TMPDIR=" + home.string()};
    options.limit = kWallClockBound;
    return RunChild(program, args, options);
}

// A plain text search, not a JSON parser: it needs the name in quotes followed by a colon and one
// space, and takes the first match. The value is returned raw up to the next comma or line end, so
// strings keep their quotes, as in "101h" below. A missing field gives "?", which fails the
// comparison in the caller.
std::string Field(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "?";
    const size_t start = at + key.size();
    return json.substr(start, json.find_first_of(",\n", start) - start);
}

class DamagedFile : public testing::TestWithParam<Row> {};

// Builds the row's directory, lists it, runs the show once and then checks process, dumps and
// directory in turn. Set-up failures and a missing dump stop the row at once; other mismatches are
// collected, so one run reports them all.
TEST_P(DamagedFile, EndsAsDocumentedAndLosesNothing) {
    const Row& row = GetParam();
    const Program& built = Program::Built();
    ASSERT_GT(built.base, 0u);
    // The dumps and captured output get a directory of their own, because anything written into
    // the show's directory would count as a change there.
    const test_support::TempDir show("damaged"), home("damaged-home"), output("damaged-output");

    const fs::path file = show.path / "velmora.EXE";
    fs::path program = file;
    Bytes damaged;
    switch (row.place) {
    case Place::Missing: program = VELMORA_EXE; break;
    case Place::Directory:
        program = VELMORA_EXE;
        fs::create_directory(file);
        break;
    case Place::Fifo:
        program = VELMORA_EXE;
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        break;
    case Place::Device:
        program = VELMORA_EXE;
        // A link gives the name a device behind it without creating a device node, which would
        // need special rights. /dev/zero never ends, so a show that read it would not get the
        // error this row expects.
        fs::create_symlink("/dev/zero", file);
        break;
    case Place::Beside:
        program = VELMORA_EXE;
        damaged = row.file(built);
        WriteBytes(file, damaged);
        break;
    case Place::Copied:
    case Place::ReadOnly:
        damaged = row.file(built);
        WriteBytes(file, damaged);
        // Both modes keep the execute bits, since the file is started as the program. ReadOnly
        // takes away only the write permission.
        fs::permissions(file, row.place == Place::ReadOnly ? fs::perms(0555) : fs::perms(0755));
        break;
    }
    // Taken after the modes are set and before the child starts, so any difference later comes
    // from the run.
    const auto before = Listing(show.path);

    std::vector<std::string> args = {"--display=headless", "--card=" + std::string(row.card), kKeyAfterFadeIn, kUntil,
                                     "--dump=end:" + (output.path / "end").string()};
    // A row that fails in a loader ends before second 3, so the middle dump is requested only
    // where the picture phase is reached.
    if (row.picture != PictureCheck::None) args.push_back("--dump=" + std::string(kDuringFadeIn) + ":" + (output.path / "mid").string());
    // The built program with the folder as its drive opens the file there as it is.
    if (program != file) args.push_back("--drive=" + show.path.string());
    const ChildResult r = RunShow(program, show.path, home.path, output.path, args);

    // Fatal, because after a time-out neither the exit code nor the dumps would mean anything.
    ASSERT_TRUE(r.ended_by_itself) << "still running after " << kWallClockBound.count() << " s";
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out << r.err;
    if (row.error_at) {
        const std::string report = "Runtime error " + std::to_string(row.exit_code) + " at ";
        // rfind with position 0 matches at the very start only, so nothing may be printed before
        // the report. The line-end count below allows nothing after it either.
        EXPECT_EQ(r.out.rfind(report, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(row.error_at), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    } else {
        EXPECT_EQ(r.out, "");
    }

    const std::string state = ReadText(output.path / "end" / "state.json");
    ASSERT_FALSE(state.empty()) << "no dump at the end";
    // The exit code recorded in the dump must agree with the one the process returned.
    EXPECT_EQ(Field(state, "exit_code"), std::to_string(row.exit_code));
    if (row.end == EndScreen::GraphicsBlanked) {
        EXPECT_EQ(Field(state, "video_mode"), "\"101h\"");
        EXPECT_EQ(Field(state, "screen_on"), "false");
    } else {
        EXPECT_EQ(Field(state, "video_mode"), "\"03h\"");
        EXPECT_EQ(Field(state, "screen_on"), "true");
        EXPECT_EQ(Field(state, "rom_font_in_block0"), "true");
        const std::string text = ReadText(output.path / "end" / "text.txt");
        // The show saved a blank page at its start, so after the restore the text dump may hold
        // only spaces and line ends.
        EXPECT_EQ(text.find_first_not_of(" \n"), std::string::npos) << "the saved screen was blank: " << text;
    }

    if (row.picture != PictureCheck::None) {
        const Bytes display = ReadBytes(output.path / "mid" / "vram.bin");
        ASSERT_EQ(display.size(), picture_model::kDisplayMemoryBytes);
        // What the decoder gets to read: all bytes from the picture section to the end of the
        // damaged file. Rows with a picture check keep everything before that point, so the range
        // is valid, and empty for picture_section_empty.
        const Bytes section(damaged.begin() + built.At(kPictureSectionOffset), damaged.end());
        const bool wide = std::string_view(row.card) == "vbe128";
        // The model is given the card's window size, 131072 bytes for vbe128 and 65536 otherwise.
        const picture_model::Outcome want = picture_model::Model(section, {wide ? 0x20000u : 0x10000u});
        if (row.picture == PictureCheck::Blank) {
            // Guards the row itself: a fixture that did decode pixels would make the all-zero
            // check below the wrong expectation.
            EXPECT_EQ(want.pixels, 0u) << "the fixture was meant to decode nothing";
            EXPECT_EQ(std::count(display.begin(), display.end(), 0), long(display.size()));
        } else {
            // Compared inside EXPECT_TRUE so that a mismatch prints the pixel count and not the
            // whole of display memory.
            EXPECT_TRUE(display == want.display) << want.pixels << " pixels expected";
        }
    }

    // The listing includes modification times, so rewriting the file with identical bytes would
    // also fail here.
    EXPECT_EQ(Listing(show.path), before) << "the directory changed";
    // Empty where no file was built and in the empty_file row; there the listing alone does the
    // check.
    if (!damaged.empty()) {
        EXPECT_TRUE(ReadBytes(file) == damaged) << "the program file changed";
    }
    EXPECT_TRUE(fs::is_empty(home.path)) << "a file appeared in HOME or TMPDIR";
}

// The row's name becomes the test's name, so it must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, DamagedFile, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
