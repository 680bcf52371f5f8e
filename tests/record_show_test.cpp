// record_show_test.cpp -- recordings of the real show checked against the headless machine's screenshots
#include <gif_lib.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/record.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadText;

// About 16.683 ms. Dividing a show time by it gives the video frame expected there: 4.0 s /
// 0.0166833 = 239.76, so frame 240.
constexpr double kVideoPeriodS = 1001.0 / 60000.0;
// 420000 pixel clocks at 25.175 MHz, also about 16.683 ms, so the machine and the 59.94 Hz video
// stay in step over a show this short. Adding it to a shot's time asks for the very next frame.
constexpr double kGraphicsPeriodS = 800.0 * 525.0 / 25'175'000.0;   // one frame of the 640 x 480 mode

// The show with a key soon after the ticker starts: fade-in, ticker, fade-out,
// the flipped text screen, the end; about 18 s.
const std::vector<std::string> kShow = {"--display=headless", "--keys=9.5:Space"};

// The name serves twice: as the stem of the PNG that ShotArgs asks for and ReadPng loads, and as
// the label in failure messages.
struct Shot {
    double time_s;
    std::string name;
};
// Fade-in, ticker (two frames in a row), fade-out, the text screen.
const std::vector<Shot> kShots = {{0.5, "fade_in_start"}, {4.0, "fade_in"},   {9.0, "ticker"},
                                  {9.0 + kGraphicsPeriodS, "ticker_next"},    {11.0, "fade_out"},
                                  {11.0 + kGraphicsPeriodS, "fade_out_next"}, {15.0, "text"}};

// A folder with a copy of velmora.EXE (which opens itself from the current directory).
struct ShowRun {
    // Must stay declared before dir, because members are initialised in declaration order and dir
    // is built from folder.path.
    test_support::TempDir folder;
    fs::path dir = folder.path;
    // Stays -1 until Run has finished, so a test that forgets to call Run cannot pass a check for
    // 0.
    int exit_code = -1;
    std::string err;

    explicit ShowRun(const std::string& name) : folder("record-show-" + name) {
        fs::copy_file(VELMORA_EXE, dir / "velmora.EXE");
    }

    // May be called several times on one ShowRun: files stay in the folder from run to run, while
    // exit_code and err hold the latest result. The child's current directory is dir, so relative
    // paths in args land there.
    void Run(const std::vector<std::string>& args, const std::string& path_env = "",
             const std::vector<std::string>& env = {}) {
        test_support::ChildOptions options;
        options.cwd = dir;
        options.output = dir;
        options.env = env;
        // An empty path_env means that no PATH entry is added here, not that PATH is set empty. To
        // hide programs, pass a folder with nothing in it.
        if (!path_env.empty()) options.env.push_back("PATH=" + path_env);
        options.limit = std::chrono::seconds(300);   // a recording that hangs fails its test instead
        const test_support::ChildResult r = test_support::RunChild("./velmora.EXE", args, options);
        exit_code = r.exit_code;
        err = r.err;
    }

    std::vector<std::string> ShotArgs() const {
        std::vector<std::string> args;
        for (const Shot& s : kShots) {
            char arg[256];
            // Six decimals keep neighbouring shots apart: the frame after 9.0 s is asked for as
            // 9.016683. The temporary path behind c_str() lives until snprintf returns.
            std::snprintf(arg, sizeof arg, "--screenshot=%.6f:%s", s.time_s, (dir / (s.name + ".png")).c_str());
            args.push_back(arg);
        }
        return args;
    }
};

// Returns pixels as 0x00RRGGBB, row by row. A file that cannot be opened adds a non-fatal failure
// and yields an empty frame, so the calling test carries on.
pc::Frame ReadPng(const fs::path& path) {
    pc::Frame frame;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return frame;
    }
    // Has to be set before PNG_IMAGE_SIZE, which computes the buffer from the format: 640 x 480 in
    // RGB needs 921600 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << path;
    frame.width = int(image.width);
    frame.height = int(image.height);
    // Three bytes make one pixel: 0x12, 0x34, 0x56 become 0x123456. The row stride of 0 above
    // means tightly packed rows, so one loop can run across row ends.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        frame.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return frame;
}

// What a screenshot looks like in a 640 x 480 recording.
std::vector<uint32_t> Scaled(const pc::Frame& frame) {
    // Uses the scaler from host::record itself, so the expected pixels carry the same scaling
    // rules and can be compared for exact equality.
    pc::Frame out;
    host::record::ScaleToOutput(frame, out);
    return out.pixels;
}

// Xor, then multiply, wrapping modulo 2^32 as unsigned arithmetic does. The order of the pixels
// matters, not just their values. It lets the GIF test keep 4 bytes per image instead of a 640 x
// 480 canvas of 1228800 bytes.
uint32_t Hash(const std::vector<uint32_t>& pixels) {
    uint32_t h = 2166136261u;
    for (uint32_t p : pixels) h = (h ^ p) * 16777619u;
    return h;
}

// ---------------------------------------------------------------- lossless video

TEST(RecordShow, LosslessVideoEqualsTheScreenshotsFrameByFrame) {
    if (host::record::FindOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ShowRun run("lossless");
    std::vector<std::string> args = kShow;
    args.push_back("--record=" + (run.dir / "show.mkv").string());
    args.push_back("--lossless");
    args.push_back("--dump=end:" + (run.dir / "end").string());
    for (const std::string& a : run.ShotArgs()) args.push_back(a);
    run.Run(args);
    // No --until is given, so the show runs to its own end and 0 is expected; the runs cut short
    // by --until expect 124.
    ASSERT_EQ(run.exit_code, 0) << run.err;

    // Stream the decoded frames, keeping those near each screenshot's time.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + (run.dir / "show.mkv").string() +
                                "' -f rawvideo -pix_fmt rgb24 -";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<size_t, std::vector<size_t>> wanted;   // decoded frame -> screenshots it may show
    for (size_t s = 0; s < kShots.size(); ++s) {
        // For 9.0 s this is 539.46, rounded to 539, giving frames 536 to 542; the shot one frame
        // later gets 537 to 543. The windows overlap, hence a list of shots per frame. The
        // earliest shot, 0.5 s, starts at frame 27, so k stays positive before the cast to size_t.
        const long expected = std::lround(kShots[s].time_s / kVideoPeriodS);
        for (long k = expected - 3; k <= expected + 3; ++k) wanted[size_t(k)].push_back(s);
    }
    std::vector<pc::Frame> shots;
    for (const Shot& s : kShots) shots.push_back(ReadPng(run.dir / (s.name + ".png")));
    std::vector<bool> matched(kShots.size(), false);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    std::vector<uint32_t> pixels(640 * 480);
    size_t frames = 0;
    // A short read means the end of the stream; a partial frame there is neither compared nor
    // counted.
    while (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) {
        if (auto it = wanted.find(frames); it != wanted.end()) {
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
            // One exact match inside the window is enough. Equality of all pixels is a fair demand
            // because the recording is lossless.
            for (size_t s : it->second)
                if (pixels == Scaled(shots[s])) matched[s] = true;
        }
        // Counted after the lookup, so the first decoded frame is number 0, as in wanted.
        ++frames;
    }
    // pclose waits for ffmpeg and returns its status, so a decoder that reported an error after
    // delivering some frames still fails the test.
    EXPECT_EQ(pclose(pipe), 0);
    for (size_t s = 0; s < kShots.size(); ++s)
        EXPECT_TRUE(matched[s]) << "no frame near " << kShots[s].time_s << " s equals the screenshot " << kShots[s].name;

    // One frame per 59.94 Hz slot from the first retrace to the end.
    const std::string state = ReadText(run.dir / "end" / "state.json");
    const size_t at = state.find("\"time_ms\":");
    ASSERT_NE(at, std::string::npos) << state;
    // The searched key is 10 characters long with its quotes and colon, so at + 10 is where the
    // number starts; stod skips leading spaces and stops at the first character that is not part
    // of it.
    const double end_s = std::stod(state.substr(at + 10)) / 1000.0;
    // An 18 s show gives about 1079 frames; the tolerance of 3 is about 50 ms.
    EXPECT_NEAR(double(frames), end_s / kVideoPeriodS, 3.0);
    // The count it reports is the video's, not the machine's.
    EXPECT_NE(run.err.find("show.mkv (" + std::to_string(frames) + " frames"), std::string::npos) << run.err;
}

// The conversion's colour space, primaries, transfer and range, as a player reads them.
TEST(RecordShow, VideosNameTheirColours) {
    if (host::record::FindOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // The lossy files hold limited-range YUV, the lossless one full-range RGB, hence different
    // range and space but the same transfer and primaries. The tags are compared as one string, so
    // their order and the final newline count.
    const struct {
        const char* name;
        bool lossless;
        const char* tags;   // ffprobe's, in its order
    } cases[] = {
        {"show.mp4", false, "color_range=tv\ncolor_space=smpte170m\ncolor_transfer=iec61966-2-1\ncolor_primaries=bt709\n"},
        {"show.mkv", false, "color_range=tv\ncolor_space=smpte170m\ncolor_transfer=iec61966-2-1\ncolor_primaries=bt709\n"},
        {"exact.mkv", true, "color_range=pc\ncolor_space=gbr\ncolor_transfer=iec61966-2-1\ncolor_primaries=bt709\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowRun run(std::string("colours_") + (c.lossless ? "exact" : "") + c.name);
        std::vector<std::string> args = {"--display=headless", "--until=1", "--record=" + (run.dir / c.name).string()};
        if (c.lossless) args.push_back("--lossless");
        run.Run(args);
        ASSERT_EQ(run.exit_code, 124) << run.err;
        // noprint_wrappers=1 drops the section lines around the stream, leaving bare key=value
        // lines that can be compared directly.
        const std::string command = "ffprobe -v error -select_streams v:0 -show_entries "
                                    "stream=color_range,color_space,color_transfer,color_primaries -of "
                                    "default=noprint_wrappers=1 '" + (run.dir / c.name).string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string tags;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) tags += buffer;
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(tags, c.tags);
    }
}

// ---------------------------------------------------------------- GIF

struct GifImage {
    // In hundredths of a second, the GIF unit: the sum of the delays of all earlier images.
    int64_t start_cs;
    int delay_cs;
    // Taken over the whole screen after this image is drawn, not over the image's own rectangle,
    // which may be smaller.
    uint32_t canvas_hash;
};

// Replays the file as a viewer would, drawing each image over the ones before. If the file cannot
// be opened, width and height keep the caller's values and the list is empty.
std::vector<GifImage> ReadGifImages(const fs::path& path, int& width, int& height) {
    std::vector<GifImage> images;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        ADD_FAILURE() << "giflib cannot open " << path << ": " << GifErrorString(error);
        return images;
    }
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    width = gif->SWidth;
    height = gif->SHeight;
    // Created once and not cleared between images, which is right only while every image is left
    // in place; the disposal check in the loop guards that.
    std::vector<uint32_t> canvas(size_t(width) * size_t(height), 0);
    int64_t start = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        // An image without a graphics control block leaves the disposal mode unspecified and so
        // fails the check below.
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        // Protects the drawing loop, which reads the image's own colour table and writes to the
        // canvas without further bounds checks.
        if (!d.ColorMap || d.Left + d.Width > width || d.Top + d.Height > height) {
            ADD_FAILURE() << "image " << i << ": no colour table of its own, or outside the screen";
            break;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                // A transparent pixel keeps what earlier images drew there, which lets an image
                // store just what changed.
                if (index == control.TransparentColor) continue;
                const GifColorType c = d.ColorMap->Colors[index];
                canvas[size_t(d.Top + y) * size_t(width) + size_t(d.Left + x)] =
                    uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        // Stored before the delay is added, so delays of 3, 4 and 3 give starts of 0, 3 and 7, and
        // the GIF lasts 7 + 3 = 10.
        images.push_back({start, control.DelayTime, Hash(canvas)});
        start += control.DelayTime;
    }
    DGifCloseFile(gif, &error);
    return images;
}

TEST(RecordShow, GifHoldsTheScreenshotsAtBrowserDelaysInRealTime) {
    ShowRun run("gif");
    std::vector<std::string> args = kShow;
    args.push_back("--record=" + (run.dir / "show.gif").string());
    args.push_back("--dump=end:" + (run.dir / "end").string());
    for (const std::string& a : run.ShotArgs()) args.push_back(a);
    run.Run(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    int width = 0, height = 0;
    const std::vector<GifImage> images = ReadGifImages(run.dir / "show.gif", width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    ASSERT_GT(images.size(), 100u);
    // Browsers commonly slow down images with a delay below 2 hundredths, which would make the GIF
    // run longer than the show.
    for (size_t i = 0; i < images.size(); ++i) ASSERT_GE(images[i].delay_cs, 2) << "image " << i;
    EXPECT_NE(run.err.find("show.gif (" + std::to_string(images.size()) + " frames"), std::string::npos) << run.err;

    const std::string state = ReadText(run.dir / "end" / "state.json");
    const size_t at = state.find("\"time_ms\":");
    ASSERT_NE(at, std::string::npos) << state;
    const double end_s = std::stod(state.substr(at + 10)) / 1000.0;
    const int64_t total_cs = images.back().start_cs + images.back().delay_cs;
    EXPECT_NEAR(double(total_cs), end_s * 100, 3.0) << "the GIF does not last as long as the show";

    // Of two frames in a row the GIF keeps one (every second frame at 59.94 Hz):
    // one of each pair, or the single text screen, appears near its time.
    const std::vector<std::vector<size_t>> groups = {{0}, {1}, {2, 3}, {4, 5}, {6}};
    // The numbers in groups are indexes into kShots, so the two lists have to be changed together.
    for (const auto& group : groups) {
        bool found = false;
        for (size_t s : group) {
            const uint32_t want = Hash(Scaled(ReadPng(run.dir / (kShots[s].name + ".png"))));
            // The picture must also be on screen within 4 hundredths of its time. For the ticker
            // cs is 900, so an image starting at 897 with a delay of 3 counts: 897 <= 904 and 900
            // >= 896. The hash alone would accept the right picture at the wrong moment.
            const int64_t cs = std::llround(kShots[s].time_s * 100);
            for (const GifImage& image : images)
                if (image.canvas_hash == want && image.start_cs <= cs + 4 && image.start_cs + image.delay_cs >= cs - 4)
                    found = true;
        }
        EXPECT_TRUE(found) << "the GIF does not show " << kShots[group[0]].name << " at its time";
    }
}

// ---------------------------------------------------------------- PNG directory

TEST(RecordShow, DirectoryHoldsEveryFrameNumberedInOrder) {
    ShowRun run("png");
    const fs::path frames = run.dir / "frames";
    // The dump and the screenshot share the time 1.2, so the frame count in the one can be used to
    // find the recorded file that matches the other.
    run.Run({"--display=headless", "--until=1.5", "--record=" + frames.string() + "/",
             "--dump=1.2:" + (run.dir / "at").string(), "--screenshot=1.2:" + (run.dir / "at.png").string(),
             "--dump=end:" + (run.dir / "end").string()});
    ASSERT_EQ(run.exit_code, 124) << run.err;

    // The key is 15 characters long with its quotes and colon. A missing key gives -1, which the
    // checks on total and by_then reject.
    const auto FramesShown = [&](const fs::path& dump) {
        const std::string state = ReadText(dump / "state.json");
        const size_t at = state.find("\"frames_shown\":");
        return at == std::string::npos ? -1L : std::stol(state.substr(at + 15));
    };
    const long total = FramesShown(run.dir / "end");
    // 1.5 s holds about 90 frames, so 80 leaves some room while still ruling out a recording that
    // hardly began.
    ASSERT_GT(total, 80);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(frames)) names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order. After sorting, name i must equal PngName(i),
    // which shows that numbering starts at 0 without gaps and that names sort in frame order.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(long(names.size()), total);
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(names[i], host::record::PngName(i));
    EXPECT_NE(run.err.find("frames/ (" + std::to_string(names.size()) + " frames"), std::string::npos) << run.err;

    // The frame shown at 1.2 s is the last of the frames shown by then.
    const long by_then = FramesShown(run.dir / "at");
    ASSERT_GT(by_then, 0);
    const pc::Frame shot = ReadPng(run.dir / "at.png");
    // The count is one more than the last index: with 71 frames shown, the file is number 70.
    // Neither side goes through Scaled, so the PNGs must have the screenshot's own size.
    const pc::Frame recorded = ReadPng(frames / host::record::PngName(size_t(by_then - 1)));
    EXPECT_EQ(recorded.width, shot.width);
    EXPECT_TRUE(recorded.pixels == shot.pixels);
}

// ---------------------------------------------------------------- refusals

TEST(RecordShow, MissingFfmpegRefusesBeforeTheShowAndWritesNothing) {
    ShowRun run("no_ffmpeg");
    // Used as the whole PATH, so an ffmpeg installed on the test machine is not found. The show
    // itself still starts, because it is run as ./velmora.EXE.
    const fs::path empty = run.dir / "no_programs";
    fs::create_directories(empty);
    for (const char* name : {"show.mp4", "show.mkv"}) {
        SCOPED_TRACE(name);
        run.Run({"--display=headless", std::string("--record=") + name}, empty.string());
        EXPECT_EQ(run.exit_code, 69);
        EXPECT_NE(run.err.find("ffmpeg"), std::string::npos) << run.err;
        // A single newline means that the refusal is one line, with no other output on stderr.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(run.dir / name));
    }
}

TEST(RecordShow, FfmpegThatFailsIsReportedWithItsReason) {
    ShowRun run("bad_ffmpeg");
    const fs::path bin = run.dir / "bin";
    fs::create_directories(bin);
    struct Case {
        const char* name;
        const char* script;
        int exit_code;   // -1: the show's own (the failure is found after it has ended)
        const char* reason;
    };
    const Case cases[] = {
        // Fails at once: the machine powers off with the reason.
        {"at once", "echo 'ffmpeg: no encoder here' >&2\nexit 1", 74,
         "recording failed: ffmpeg exited with status 1 before the show ended"},
        // Takes every frame, then fails as it closes the file.
        {"at the end", "cat >/dev/null\necho 'ffmpeg: disk full' >&2\nexit 1", -1,
         "recording failed: ffmpeg exited with status 1; show.mp4 is incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the script is complete, and
        // no longer open for writing, before it is run. The second case overwrites the first one's
        // script.
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        // The fake comes first on the PATH and wins over an installed ffmpeg; the system folders
        // remain because the scripts call cat.
        run.Run({"--display=headless", "--until=2", "--record=show.mp4"}, bin.string() + ":/usr/bin:/bin");
        if (c.exit_code >= 0) {
            EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        }
        // The colon matters: it appears in the script's own message but not in the expected
        // "recording failed: ffmpeg exited" text, so this proves that the encoder's stderr got
        // through.
        EXPECT_NE(run.err.find("ffmpeg: "), std::string::npos) << "ffmpeg's own message is lost: " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("recorded show.mp4"), std::string::npos) << run.err;
    }
}

// The process id a fake ffmpeg wrote to `file`; 0 until it has.
pid_t PidIn(const fs::path& file) {
    std::ifstream in(file);
    long pid = 0;
    // The shell creates the file before echo fills it, so a missing file and an empty one both
    // have to read as 0. That makes the function fit for polling.
    return in >> pid ? pid_t(pid) : 0;
}

// Relies on Linux's /proc. A process that has ended but has not been reaped still has its entry,
// so false means that it is gone entirely.
bool Running(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

std::vector<std::string> HiddenFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with(".velmora-")) names.push_back(e.path().filename());
    }
    return names;
}

// An encoder that stops reading is given up after the stall time (30 s; the
// test sets 0.5 s): exit 74, the older file as it was, nothing left, the
// encoder stopped.
TEST(RecordShow, AnEncoderThatStopsReadingIsGivenUp) {
    ShowRun run("stalled_ffmpeg");
    const fs::path bin = run.dir / "bin";
    fs::create_directories(bin);
    // exec keeps the shell's process id, so the id in the file is that of the sleep itself. sleep
    // does not read its input, so the pipe fills up and the recorder can write no more.
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho $$ >" << (run.dir / "ffmpeg.pid").string() << "\nexec sleep 300\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    // Stands for an earlier recording of the same name, which a failed one must not replace or
    // truncate.
    std::ofstream(run.dir / "show.mp4") << "older";
    run.Run({"--display=headless", "--until=20", "--record=show.mp4"}, bin.string() + ":/usr/bin:/bin",
            {"VELMORA_STALL_MS=500"});
    EXPECT_EQ(run.exit_code, 74) << run.err;
    EXPECT_NE(run.err.find("recording failed: ffmpeg has read nothing for 0.5 s and was stopped; show.mp4 is "
                           "incomplete and not kept"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadText(run.dir / "show.mp4"), "older");
    EXPECT_EQ(HiddenFiles(run.dir), std::vector<std::string>{});
    const pid_t ffmpeg = PidIn(run.dir / "ffmpeg.pid");
    ASSERT_GT(ffmpeg, 0);
    EXPECT_FALSE(Running(ffmpeg)) << "the stalled ffmpeg still runs";
}

// Killed with SIGKILL, which no handler sees: ffmpeg dies with velmora (its
// parent-death signal), and the next run writing to that folder removes the
// hidden file left behind.
TEST(RecordShow, AfterSigkillFfmpegDiesAndTheNextRunRemovesTheHiddenFile) {
    ShowRun run("killed");
    const fs::path bin = run.dir / "bin";
    fs::create_directories(bin);
    // After its input closes, this fake would live for another 30 s, longer than the 20 s deadline
    // below. Its disappearance in time therefore comes from the signal, not from reaching the end
    // of its input.
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho $$ >" << (run.dir / "ffmpeg.pid").string()
                                  << "\ncat >/dev/null\nexec sleep 30\n";   // finishing its file takes a while
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    // Run waits for the child to end, so this test starts it directly to get a process id it can
    // kill midway.
    test_support::ChildOptions options;
    options.cwd = run.dir;
    options.output = run.dir;
    options.env = {"PATH=" + bin.string() + ":/usr/bin:/bin"};
    // Real speed keeps the 60 s show going while the test waits for ffmpeg to start; at full speed
    // it might end before the kill.
    const pid_t show = test_support::StartChild("./velmora.EXE", {"--display=headless", "--speed=real",
                                                                  "--until=60", "--record=show.mp4"}, options);
    // One deadline covers both waiting loops, for the start of ffmpeg and for its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PidIn(run.dir / "ffmpeg.pid") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const pid_t ffmpeg = PidIn(run.dir / "ffmpeg.pid");
    ASSERT_GT(ffmpeg, 0) << "ffmpeg never started";
    // The recording goes to a hidden file while it is in progress; this makes sure that there is
    // one to leave behind.
    ASSERT_EQ(HiddenFiles(run.dir).size(), 1u);
    kill(show, SIGKILL);
    // Reaps the show, so it is certainly dead before the test starts to watch ffmpeg.
    waitpid(show, nullptr, 0);
    while (Running(ffmpeg) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(Running(ffmpeg)) << "ffmpeg outlived velmora";
    EXPECT_EQ(HiddenFiles(run.dir).size(), 1u) << "SIGKILL leaves the hidden file; the next run finds it";
    // This run records nothing and writes just a screenshot, so the clean-up cannot depend on
    // --record being given.
    run.Run({"--display=headless", "--until=1", "--screenshot=end:shot.png"});
    EXPECT_EQ(run.exit_code, 124) << run.err;
    EXPECT_EQ(HiddenFiles(run.dir), std::vector<std::string>{});
}

}  // namespace
