// pack_show_look_test.cpp -- shows made by velmora-pack as a user sees them: the run time --info gives,
// a picture holding the base mark's tag, and the options and messages of the command line
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "pc/virtual/machine.h"
#include "show/resource_base.h"
#include "show/run_show.h"
#include "show_fixture.h"
#include "test_support.h"
#include "tools/pack/message_text.h"
#include "tools/pack/show_file.h"
#include "tools/pack/show_times.h"

namespace {

namespace fs = std::filesystem;
using pack_test::RunPack;
using pack_test::ScratchDir;

constexpr int64_t kSecondNs = 1'000'000'000LL;
constexpr pc::Keystroke kSpace{' ', 0x39, false};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a headless run shows of the ticker: when the fade-in's first frame
// came, and each time the band fell empty after the text had been in it.
class TickerWatch : public pc::FrameSink {
public:
    void OnRetrace(uint64_t, int64_t time_ns) override {
        const pc::MachineState state = pc::State();
        if (state.mode != pc::VideoMode::Vbe101) return;
        if (first_shown_ns < 0 && state.screen_on) first_shown_ns = time_ns;
        const auto band = pc::DisplayMemory().subspan(419 * 640, 40 * 640);
        const bool ink = std::find(band.begin(), band.end(), 255) != band.end();   // the ticker's entry
        if (ink && first_ink_ns < 0) first_ink_ns = time_ns;
        if (!ink && had_ink_) emptied_ns.push_back(time_ns);
        had_ink_ = ink;
    }
    int64_t first_shown_ns = -1;
    int64_t first_ink_ns = -1;
    std::vector<int64_t> emptied_ns;

private:
    bool had_ink_ = false;
};

TEST(ShowRunTime, InfoGivesWhatAHeadlessRunMeasures) {
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
    // Line ends lengthen the ticker line by three characters each, so this run differs from a plain text's;
    // the text fills the section, so that it leaves the band only as the run ends.
    std::string text = "One ☺\ntwo\n";
    const std::string words = "three, four and more words ";
    for (size_t bytes = 12; bytes < 764; ++bytes) text += words[bytes % words.size()];
    const std::vector<uint8_t> section = pack::EncodeMessageSection(text, "m.txt");
    const pack::ShowTimes times = pack::MeasureShowTimes(std::span<const uint8_t, 765>(section.data(), 765));
    EXPECT_EQ(times.message_length, 40u + 765 - 1 + 2 * 3 + 5);   // lead-in, text, line ends, no end mark, tail

    // --info prints those figures for a show made with the text.
    ScratchDir dir;
    pack_test::WriteText(dir / "text.txt", text);
    pack_test::WriteBytes(dir / "p.png", pack_test::MakePng(4, 3, [](int x, int y, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(60 * (x + y)); }));
    ASSERT_EQ(RunPack({"--picture", (dir / "p.png").string(), "--message", (dir / "text.txt").string(), "-o",
                       (dir / "velmora.EXE").string()},
                      dir.path).exit_code, 0);
    const auto info = RunPack({"--info", (dir / "velmora.EXE").string()}, dir.path);
    char line[160];
    std::snprintf(line, sizeof line, "run time    fade-in %.3f s, then one run of the message %.3f s (%u characters, %u frames)\n",
                  times.fade_in_s, times.message_run_s, times.message_length, times.message_frames);
    EXPECT_TRUE(Has(info.out, line)) << info.out;

    double start = 0;
    const size_t at = info.out.find("\nticker      starts ");
    ASSERT_NE(at, std::string::npos) << info.out;
    ASSERT_EQ(std::sscanf(info.out.c_str() + at, "\nticker      starts %lf s after power-on", &start), 1);

    // That show itself, headless, until a key after two runs of the message.
    const std::vector<uint8_t> show = pack_test::ReadBytes(dir / "velmora.EXE");
    pc::MachineConfig config;
    config.drive = dir.path.string();
    config.program_file = kProgramFile;
    config.program_path = (dir / "velmora.EXE").string();
    TickerWatch watch;
    pc::PowerOn(config);
    pc::AddFrameSink(&watch);
    pc::ScheduleKey(int64_t((start + 2 * times.message_run_s + 1.5) * kSecondNs), kSpace);
    const uint32_t built_base = ResourceBase();
    SetResourceBase(pack::FindBaseMark(show, "velmora.EXE").base);
    EXPECT_EQ(pc::RunProgram([] { RunShow(); }), 0);
    SetResourceBase(built_base);
    pc::RemoveFrameSink(&watch);

    ASSERT_GE(watch.first_shown_ns, 0);
    // Emptied at the end of each run, and by the key.
    ASSERT_EQ(watch.emptied_ns.size(), 3u) << "the text did not run through twice";
    const double frame_s = double(show_test::kVbeFrameNs) / kSecondNs;
    const double shown = watch.first_shown_ns / 1e9, first_ink = watch.first_ink_ns / 1e9;
    const double emptied[2] = {watch.emptied_ns[0] / 1e9, watch.emptied_ns[1] / 1e9};
    // The ticker starts when the fade-in ends, and its text comes in at once from the right.
    EXPECT_NEAR(shown + times.fade_in_s, start, frame_s / 2);
    EXPECT_GE(first_ink + frame_s / 2, start);
    EXPECT_LT(first_ink, start + 10 * frame_s);
    // The band falls empty once a run, the run's length apart, just before the run ends (the tail of spaces).
    EXPECT_NEAR(emptied[1] - emptied[0], times.message_run_s, frame_s / 2);
    EXPECT_LE(emptied[0], start + times.message_run_s + frame_s / 2);
    EXPECT_GT(emptied[0], start + times.message_run_s - 1.0);
}

// A picture of 16 colours (pixel art, a logo) lights up over the whole fade-in,
// as a photograph does, not within its first half second: seen in screenshots
// of the show itself, a second apart.
TEST(ShowFadeIn, APictureOfFewColoursRisesOverTheWholeFadeIn) {
    if (!pack::QuantiserBuiltIn()) GTEST_SKIP() << pack_test::kWithoutQuantiser;
    constexpr int kGreys = 16;   // 4 x 4 blocks, black to white; repeated 120 times, 480 x 480 in the middle
    ScratchDir dir;
    pack_test::WriteBytes(dir / "greys.png", pack_test::MakePng(4, 4, [](int x, int y, uint8_t* p) {
        p[0] = p[1] = p[2] = uint8_t(17 * (4 * y + x));
    }));
    pack_test::WriteText(dir / "text.txt", "Sixteen greys");
    const std::string show = (dir / "velmora.EXE").string();
    const auto made = RunPack({"--picture", (dir / "greys.png").string(), "--band=plain", "--message",
                               (dir / "text.txt").string(), "-o", show}, dir.path);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // When the fade-in starts: the ticker's start less the fade-in's length; and what --info says it shows.
    const auto info = RunPack({"--info", show}, dir.path);
    double fade_in = 0, start = 0, visible = 0, of = 0;
    int last_entry = -1;
    const size_t run = info.out.find("run time    fade-in "), ticker = info.out.find("ticker      starts ");
    const size_t sight = info.out.find("fade-in     visibly ");
    ASSERT_TRUE(run != std::string::npos && ticker != std::string::npos && sight != std::string::npos) << info.out;
    ASSERT_EQ(std::sscanf(info.out.c_str() + run, "run time    fade-in %lf s", &fade_in), 1);
    ASSERT_EQ(std::sscanf(info.out.c_str() + ticker, "ticker      starts %lf s", &start), 1);
    ASSERT_EQ(std::sscanf(info.out.c_str() + sight, "fade-in     visibly %lf s of its %lf s: the picture's last colour "
                                                     "lights at entry %d", &visible, &of, &last_entry), 3);
    EXPECT_EQ(last_entry, 254);
    EXPECT_GT(visible, 8.0);
    EXPECT_LE(visible, fade_in);
    EXPECT_EQ(of, fade_in);
    const double fade_start = start - fade_in;

    // Screenshots 1 s to 8 s into the fade-in, and at 9 s, when it has ended.
    std::vector<std::string> args = {"--display=headless", "--until=" + std::to_string(start + 1)};
    for (int t = 1; t <= 9; ++t) {
        char at[32];
        std::snprintf(at, sizeof at, "%.3f", fade_start + t);
        args.push_back("--screenshot=" + std::string(at) + ":" + (dir / ("at" + std::to_string(t) + ".png")).string());
    }
    test_support::ChildOptions options;
    options.cwd = dir.path;
    options.output = dir.path;
    const auto shown = test_support::RunChild(show, args, options);
    ASSERT_EQ(shown.exit_code, 124) << shown.err;
    std::vector<int> lit;   // grey blocks lit in each screenshot
    for (int t = 1; t <= 9; ++t) {
        int w = 0, h = 0, n = 0;
        std::unique_ptr<stbi_uc, void (*)(void*)> shot(
            stbi_load((dir / ("at" + std::to_string(t) + ".png")).c_str(), &w, &h, &n, 3), stbi_image_free);
        ASSERT_TRUE(shot && w == 640 && h == 480) << t;
        int count = 0;
        for (int k = 0; k < kGreys; ++k) {
            // Above the ticker band, which has its text at 9 s.
            const stbi_uc* p = shot.get() + (size_t(30 + 120 * (k / 4)) * 640 + 80 + 60 + 120 * (k % 4)) * 3;
            count += p[0] + p[1] + p[2] > 0;
        }
        lit.push_back(count);
    }
    // Black stays black; every second adds greys, the last one after 8 s.
    for (int t = 1; t < 8; ++t) EXPECT_LT(lit[t - 1], lit[t]) << "no grey lit between " << t << " s and " << t + 1 << " s";
    EXPECT_LT(lit[7], kGreys - 1) << "all lit 8 s into the fade-in";
    EXPECT_EQ(lit[8], kGreys - 1);
}

TEST(ShowFileMark, APictureHoldingTheTagPacksPlaysAndPassesInfo) {
    ScratchDir dir;
    // A GIF the show draws whole, with the mark's tag in bytes after its trailer.
    std::vector<uint8_t> gif = show_test::MakePictureGif();
    gif.insert(gif.end(), kResourceBaseTag, kResourceBaseTag + 16);
    gif.insert(gif.end(), 8, 0x77);
    pack_test::WriteBytes(dir / "tagged.gif", gif);
    pack_test::WriteText(dir / "text.txt", "tagged");
    fs::create_directory(dir / "show");
    const std::string show = (dir / "show" / "velmora.EXE").string();
    const auto made = RunPack({"--picture", (dir / "tagged.gif").string(), "--verbatim", "--message",
                               (dir / "text.txt").string(), "-o", show}, dir.path);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    const auto info = RunPack({"--info", show}, dir.path);
    EXPECT_EQ(info.exit_code, 0) << info.out;
    EXPECT_TRUE(Has(info.out, "\na show: the loaders find every section, and the decoder draws the picture\n")) << info.out;
    // The show as code for another: its block, tag and all, is left behind.
    const auto again = RunPack({"--picture", (dir / "tagged.gif").string(), "--verbatim", "--message",
                                (dir / "text.txt").string(), "--code", show, "-o", (dir / "again.EXE").string()}, dir.path);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(pack_test::ReadBytes(dir / "again.EXE"), pack_test::ReadBytes(show));

    // It plays: the picture on the screen, the ticker ended by a key.
    test_support::ChildOptions options;
    options.cwd = dir / "show";
    options.output = dir.path;
    const auto played = test_support::RunChild(dir / "show" / "velmora.EXE",
                                               {"--display=headless", "--keys=12:Space", "--dump=11:dump"}, options);
    EXPECT_EQ(played.exit_code, 0) << played.err;
    const std::vector<uint8_t> vram = pack_test::ReadBytes(dir / "show" / "dump" / "vram.bin");
    ASSERT_EQ(vram.size(), 1u << 20);
    for (int y : {0, 200, 418}) {
        for (int x = 0; x < 640; ++x) ASSERT_EQ(vram[size_t(y) * 640 + x], show_test::PicturePixel(x, y)) << x << "," << y;
    }
}

TEST(PackCommand, LookOptionsAndTextMessages) {
    ScratchDir dir;
    pack_test::WriteBytes(dir / "small.png", pack_test::MakePng(16, 16, [](int x, int y, uint8_t* p) {
                              p[0] = uint8_t(x * 16), p[1] = uint8_t(y * 16), p[2] = 100;
                          }));
    pack_test::WriteBytes(dir / "wide.png", pack_test::MakePng(700, 10, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x); }));
    pack_test::WriteText(dir / "ok.txt", "Hallo");
    pack_test::WriteText(dir / "box.txt", "╔══╗ Hallo ╚══╝");
    pack_test::WriteText(dir / "tab.txt", "Hallo\tWelt");
    pack_test::WriteText(dir / "u16.txt", std::string("\xFF\xFEH\0a\0l\0l\0o\0\xE4\0", 14));
    pack_test::WriteText(dir / "none.png", "not a picture");
    const auto at = [&](const char* name) { return (dir / name).string(); };
    const std::string out = at("velmora.EXE");
    const std::string join_note = "velmora-pack: " + at("box.txt") + ": note: ╔ ═ ╗ ╚ ╝ are meant to join their neighbours";
    const struct {
        const char* name;
        std::vector<std::string> options;
        int exit_code;
        std::string err;                 // a part of standard error
        std::string picture = "small.png", message = "ok.txt", output = "velmora.EXE";
        bool converts = false;           // gets as far as converting the picture
    } cases[] = {
        {"every look option", {"--scale=smooth", "--band", "plain", "--palette-order=as-is"}, 0, "", "small.png", "ok.txt",
         "velmora.EXE", true},
        {"sharp, the same as auto for a small picture", {"--scale", "sharp"}, 0, "", "small.png", "ok.txt", "velmora.EXE",
         true},
        {"a scale it does not know", {"--scale=big"}, 64, "velmora-pack: --scale takes auto|sharp|smooth, not 'big'\n"},
        {"a band without its value", {"--band"}, 64, "velmora-pack: --band takes shade|plain, not ''\n"},
        {"an order it does not know", {"--palette-order=dark"}, 64, "--palette-order takes lightness|as-is, not 'dark'"},
        {"given twice", {"--band=plain", "--band=shade"}, 64, "--band given twice"},
        {"a verbatim picture is stored as it is", {"--verbatim", "--band=plain"}, 64, "do not apply to a --verbatim picture"},
        {"sharp and a picture wider than the screen", {"--scale=sharp"}, 2,
         "700 x 10 is larger than 640 x 480, so it cannot be scaled sharp", "wide.png"},
        {"a tab", {}, 2, "velmora-pack: " + at("tab.txt") + ":1:6: U+0009 is not in code page 437; use spaces\n",
         "small.png", "tab.txt"},
        {"UTF-16 in one line", {}, 2, "velmora-pack: " + at("u16.txt") + ": this text is UTF-16: save it as UTF-8\n",
         "small.png", "u16.txt"},
        {"box lines: a note once the show is written", {}, 0, join_note, "small.png", "box.txt", "velmora.EXE", true},
        {"no notes when the picture fails", {}, 2, "none.png", "none.png", "box.txt"},
        {"no notes when the show cannot be written", {}, 3, "cannot write", "small.png", "box.txt", "no/velmora.EXE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--picture", at(c.picture.c_str()), "--message", at(c.message.c_str()), "-o",
                                         at(c.output.c_str())};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const pack_test::Outcome expected = pack_test::ExpectedRun(c.exit_code, c.err, c.converts);
        const auto r = RunPack(args, dir.path);
        EXPECT_EQ(r.exit_code, expected.exit_code) << r.err;
        EXPECT_TRUE(Has(r.err, expected.err)) << r.err;
        if (expected.exit_code == 0) {
            EXPECT_TRUE(fs::exists(out));
            fs::remove(out);
        } else {
            EXPECT_FALSE(fs::exists(out)) << "a failed run wrote its output";
            EXPECT_FALSE(Has(r.err, "note")) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    EXPECT_EQ(RunPack({"--info", out, "--scale=sharp"}, dir.path).exit_code, 64);
    // --quiet: not a word when the show is written, its errors all the same.
    const auto quiet = RunPack({"--quiet", "--picture", at("small.png"), "--message", at("box.txt"), "-o", out}, dir.path);
    const pack_test::Outcome written = pack_test::ExpectedRun(0, "", true);
    EXPECT_EQ(quiet.exit_code, written.exit_code);
    EXPECT_EQ(quiet.err, written.err);
    const auto failed = RunPack({"--quiet", "--picture", at("small.png"), "--message", at("tab.txt"), "-o", out}, dir.path);
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_TRUE(Has(failed.err, "U+0009 is not in code page 437")) << failed.err;
}

}  // namespace
