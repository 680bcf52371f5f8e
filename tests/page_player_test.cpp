// page_player_test.cpp -- the page's side of the machine against a fake page: the frames it holds, the
// files it is given, the URL's options, the end it is told of
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "host/web/page_player.h"
#include "pc/virtual/machine.h"
#include "host/common/page_slot.h"
#include "show/resource_base.h"
#include "pack_fixture.h"
#include "test_support.h"
#include "tools/pack/show_page.h"

namespace {

using test_support::Bytes;

// A show file as a page holds it: the mark, then the stored show's block.
Bytes ShowFile() {
    static const Bytes file =
        pack::PageShowFile(pack_test::StoredSections(test_support::ReadBytes(pack_test::StoredData("picture.gif"))));
    return file;
}

// Every 97th byte of a frame, and its last: enough to tell frames apart and
// to touch every part of its memory, much faster than all of it under ASan.
Bytes Sample(const uint8_t* rgba, size_t size) {
    Bytes sample;
    for (size_t i = 0; i < size; i += 97) sample.push_back(rgba[i]);
    sample.push_back(rgba[size - 1]);
    return sample;
}

// What player.html does with what the machine hands it, with an animation
// frame at each of the machine's polls: it holds the newest kRingFrames
// frames (once ended, the final one only) and may draw any of them, so at
// each animation frame every frame held must read as it was handed. Under
// ASan a frame whose memory is gone fails the test there.
class FakePage final : public host::PageDoor {
public:
    struct Held {
        const uint8_t* rgba;
        size_t size;
        Bytes sample;
    };
    struct File {
        uint64_t after_frames;   // offered once the running show has handed this many frames
        Bytes bytes;
        bool no_memory = false;  // taking it in fails as a page's allocation does
    };

    std::string query = "?speed=fast&keys=1.5:Space";
    std::deque<File> files;
    std::deque<std::string> keys;
    std::vector<Held> held;
    std::vector<std::string> refusals;
    int starts = 0;
    uint64_t frames = 0;
    int animation_frames = 0;
    bool ended = false;
    int exit_code = -1;
    std::string message;

    void AnimationFrame() {
        ++animation_frames;
        for (const Held& h : held) {
            ASSERT_TRUE(Sample(h.rgba, h.size) == h.sample)
                << "a frame the page holds changed under it, at animation frame " << animation_frames;
        }
    }

    // Each frame is the card's picture then, and differs from the one before
    // only in the rows it names: a canvas given only those rows (as the page
    // draws) equals it.
    void Frame(const uint8_t* rgba, int width, int height, uint64_t, int64_t, int64_t, int first_row,
               int end_row) override {
        EXPECT_FALSE(ended) << "a frame after the end";
        const size_t size = size_t(width) * height * 4, row = size_t(width) * 4;
        pc::RenderFrame(card_);
        bool as_card = card_.pixels.size() * 4 == size;
        for (size_t i = 0; as_card && i < card_.pixels.size(); i += 31) {
            const uint32_t p = card_.pixels[i];
            as_card = rgba[4 * i] == uint8_t(p >> 16) && rgba[4 * i + 1] == uint8_t(p >> 8) && rgba[4 * i + 2] == uint8_t(p);
        }
        EXPECT_TRUE(as_card) << "frame " << frames << " is not the card's picture";
        EXPECT_LE(0, first_row);
        EXPECT_LE(first_row, end_row);
        EXPECT_LE(end_row, height);
        if (canvas_.size() != size) {
            canvas_.assign(rgba, rgba + size);
        } else if (first_row < end_row) {
            std::memcpy(canvas_.data() + size_t(first_row) * row, rgba + size_t(first_row) * row,
                        size_t(end_row - first_row) * row);
        }
        EXPECT_TRUE(std::memcmp(canvas_.data(), rgba, size) == 0)
            << "frame " << frames << " differs outside rows " << first_row << " to " << end_row;
        held.push_back({rgba, size, Sample(rgba, size)});
        if (held.size() > host::kRingFrames) held.erase(held.begin());
        ++frames;
    }
    bool TakeKey(std::string& code, unsigned& bits) override {
        AnimationFrame();
        if (keys.empty()) return false;
        code = keys.front();
        keys.pop_front();
        bits = 0;
        return true;
    }
    bool Hidden() override { return false; }
    void Sleep(int64_t) override {}
    void OwnKey(host::WindowKey) override {}
    void Typed(int) override {}
    void Paused(bool) override {}
    std::optional<Bytes> TakeFile(std::string& q) override {
        if (files.empty() || frames < files.front().after_frames) return std::nullopt;
        Bytes bytes = std::move(files.front().bytes);
        const bool no_memory = files.front().no_memory;
        files.pop_front();
        if (no_memory) throw std::bad_alloc();
        q = query;
        return bytes;
    }
    void Refused(std::string_view why) override { refusals.emplace_back(why); }
    void Starting(size_t) override {
        held.clear();
        canvas_.clear();
        ++starts;
        frames = 0;
        ended = false;
    }
    void Ended(int code, std::string_view text) override {
        if (!held.empty()) held.erase(held.begin(), held.end() - 1);
        ended = true;
        exit_code = code;
        message = text;
    }

private:
    pc::Frame card_;
    Bytes canvas_;
};

class PagePlayerTest : public ::testing::Test {
protected:
    test_support::TempDir drive_{"page"};
    FakePage page_;
    host::PagePlayer player_{page_, drive_.path.string()};

    // Takes the waiting file and plays it, then lets the page draw a while.
    int PlayOne() {
        EXPECT_TRUE(player_.TakeFile());
        const int code = player_.PlayNext();
        for (int i = 0; i < 3; ++i) page_.AnimationFrame();
        return code;
    }
};

// The final screen, as the card shows it after the end, in the canvas's bytes.
Bytes FinalScreen() {
    pc::Frame frame;
    pc::RenderFrame(frame);
    Bytes rgba;
    for (const uint32_t p : frame.pixels) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0xFF});
    return rgba;
}

TEST_F(PagePlayerTest, FramesStayAsHandedWhileHeldThroughTheEndAReplacingShowAndTheNext) {
    page_.files.push_back({0, ShowFile()});
    page_.files.push_back({40, ShowFile()});   // dropped on the running show: it replaces it
    EXPECT_EQ(PlayOne(), host::kReplaced);
    EXPECT_FALSE(page_.ended);
    EXPECT_EQ(page_.held.size(), host::kRingFrames);

    EXPECT_EQ(player_.PlayNext(), 0);   // the file kept plays without asking the page again
    for (int i = 0; i < 3; ++i) page_.AnimationFrame();
    EXPECT_EQ(page_.starts, 2);
    EXPECT_TRUE(page_.ended);
    EXPECT_EQ(page_.exit_code, 0);
    ASSERT_EQ(page_.held.size(), 1u);
    const Bytes final_screen = FinalScreen();
    ASSERT_EQ(page_.held[0].size, final_screen.size());
    EXPECT_TRUE(std::memcmp(page_.held[0].rgba, final_screen.data(), final_screen.size()) == 0)
        << "the frame left to draw is the final screen";

    // The next show reuses the ring only once the page has let go of the final frame.
    page_.files.push_back({0, ShowFile()});
    EXPECT_EQ(PlayOne(), 0);
    EXPECT_EQ(page_.starts, 3);
    EXPECT_GT(page_.animation_frames, 300) << "the page drew at every poll of three shows";
}

TEST_F(PagePlayerTest, AFileRefusedLeavesTheShowPlayingAndSaysWhy) {
    page_.files.push_back({0, ShowFile()});
    page_.files.push_back({20, Bytes{'H', 'e', 'l', 'l', 'o', '\n'}});
    page_.files.push_back({30, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}});
    EXPECT_EQ(PlayOne(), 0);
    EXPECT_EQ(page_.starts, 1);
    ASSERT_EQ(page_.refusals.size(), 2u);
    for (const std::string& why : page_.refusals) EXPECT_NE(why.find("not a show that velmora-pack made"), std::string::npos) << why;
    EXPECT_FALSE(player_.TakeFile()) << "nothing kept to play";
}

TEST_F(PagePlayerTest, AFileThePageHasNoMemoryForIsRefusedAndTheNextOnePlays) {
    page_.files.push_back({0, ShowFile(), true});
    page_.files.push_back({0, ShowFile()});
    EXPECT_FALSE(player_.TakeFileBetweenShows());
    EXPECT_EQ(page_.refusals, std::vector<std::string>{"the page has no memory left for it"});
    EXPECT_EQ(page_.starts, 0);
    EXPECT_TRUE(player_.TakeFileBetweenShows()) << "the page goes on taking files";
    EXPECT_EQ(player_.PlayNext(), 0);
    EXPECT_EQ(page_.refusals.size(), 1u);
}

TEST_F(PagePlayerTest, TheEndNamesTheExitCodesMeaningAndUrlErrorsTheUrlOption) {
    struct Case {
        const char* query;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"?speed=fast&keys=1.5:Space", 0, "the show ended: normally, by H or /h, or with a message on its screen"},
        {"?speed=fast&until=1", 124, "powered off at ?until= before the program ended"},
        {"?speed=fast&keys=20:Nokey", 64, "bad value for ?keys=: \"20:Nokey\""},
        {"?speed=fast&end-keys=", 64, "bad value for ?end-keys=: \"\""},
        {"?speed=slow", 64, "bad value for ?speed=: \"slow\""},
    };
    for (const Case& c : cases) {
        page_.query = c.query;
        page_.files.push_back({0, ShowFile()});
        EXPECT_EQ(PlayOne(), c.exit_code) << c.query;
        EXPECT_EQ(page_.exit_code, c.exit_code) << c.query;
        EXPECT_NE(page_.message.find(c.message), std::string::npos) << c.query << ": " << page_.message;
        const std::string named = page_.message.substr(0, page_.message.find("velmora.EXE --help"));
        EXPECT_EQ(named.find("--"), std::string::npos) << c.query << ": " << page_.message;
    }

    // Damaged, a show plays and ends as natively, with run-time error 100:
    // cut inside its sections or before them, or with a base past 4 GiB - 1.
    // (A code before the block, as a velmora-pack show has, so that a cut
    // before the block leaves the mark whole.)
    const Bytes show = pack::AssembleShow(pack_test::CodeStandIn(),
                                          pack_test::StoredSections(test_support::ReadBytes(pack_test::StoredData("picture.gif"))),
                                          "code");
    const FoundBaseMarks marks = FindBaseMarks(show);
    Bytes far_base = show;
    for (size_t i = 0; i < 4; ++i) far_base[marks.offset + sizeof kResourceBaseTag + i] = 0xFF;
    const struct {
        const char* what;
        Bytes file;
    } damaged[] = {
        {"cut inside its sections", Bytes(show.begin(), show.begin() + marks.base + 3000)},
        {"cut before its block", Bytes(show.begin(), show.begin() + marks.base - 10)},
        {"with its base mark saying FFFFFFFFh", far_base},
    };
    page_.query = "?speed=fast";
    for (const auto& d : damaged) {
        page_.files.push_back({0, d.file});
        ASSERT_TRUE(player_.TakeFile()) << d.what << ": " << (page_.refusals.empty() ? "" : page_.refusals.back());
        EXPECT_EQ(player_.PlayNext(), 100) << d.what;
        EXPECT_EQ(page_.message, "the show: the program file ends inside a section") << d.what;
    }
    EXPECT_TRUE(page_.refusals.empty());
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(PageFiles, AShowFileOrAPagesShowIsPlayedAnythingElseRefused) {
    pack::ResourceSections sections;
    sections.glyphs.assign(5120, 1);
    sections.cycle.assign(768, 2);
    sections.message.assign(765, 3);
    sections.picture.assign(100, 4);
    const Bytes show = pack::AssembleShow(pack_test::CodeStandIn(), sections, "code");
    const FoundBaseMarks marks = FindBaseMarks(show);
    ASSERT_EQ(marks.count, 1u);
    const std::string player = std::string("<!doctype html><p>a player</p>\n") + std::string(host::kPageShowSlot) + "\n</html>";
    const Bytes page = pack::AssemblePage(player, sections, "player");
    const Bytes page_show = pack::PageShowFile(sections);

    // The same page with its base64 broken into lines, and with a byte in it that is no base64 digit.
    const std::string page_text(page.begin(), page.end());
    const size_t data_at = page_text.find(host::kPageShowSlot.substr(0, host::kPageShowSlot.size() - 9)) + host::kPageShowSlot.size() - 9;
    std::string wrapped = page_text;
    for (size_t at = wrapped.find("</script>", data_at) - 1; at > data_at; at -= std::min<size_t>(at - data_at, 76)) {
        wrapped.insert(at, "\r\n");
    }
    std::string damaged = page_text;
    damaged[data_at + 10] = '*';

    struct Case {
        const char* what;
        Bytes file;
        Bytes show;              // played when refusal is empty
        const char* refusal;
    };
    const Case cases[] = {
        {"a show file", show, show, ""},
        {"a page made by velmora-pack", page, page_show, ""},
        {"a page with lines in its base64", Text(wrapped), page_show, ""},
        {"the bare page player", Text(player), {}, "this page holds no show"},
        {"a page whose slot is damaged", Text(damaged), {}, "this page's show is damaged"},
        {"a text file", Text("Happy birthday!\n"), {}, "not a show that velmora-pack made"},
        {"a JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1}, {}, "not a show that velmora-pack made"},
        {"a show cut inside its mark", Bytes(show.begin(), show.begin() + marks.offset + 20), {}, "it ends inside its base mark"},
        // Played, as natively: the show ends with runtime error 100 when it reads its block.
        {"a show cut before its block", Bytes(show.begin(), show.begin() + marks.base - 10),
         Bytes(show.begin(), show.begin() + marks.base - 10), ""},
    };
    for (const Case& c : cases) {
        const host::CheckedFile checked = host::CheckFile(c.file);
        EXPECT_EQ(checked.file_bytes, c.file.size()) << c.what;
        if (*c.refusal == '\0') {
            EXPECT_EQ(checked.refusal, "") << c.what;
            EXPECT_TRUE(checked.show == c.show) << c.what;
        } else {
            EXPECT_NE(checked.refusal.find(c.refusal), std::string::npos) << c.what << ": " << checked.refusal;
        }
    }
}

// A file too large for a show is refused from its size alone, before the
// page reads it; the page words it the same way for a file it has read.
TEST(PageFiles, AFileTooLargeForAShowIsRefusedFromItsSize) {
    EXPECT_EQ(host::TooLargeRefusal(0), "");
    EXPECT_EQ(host::TooLargeRefusal(host::kMaxPageFileBytes), "");
    EXPECT_EQ(host::TooLargeRefusal(host::kMaxPageFileBytes + 1), "it is 134 MB, and a show file the page plays is at most 128 MB");
    EXPECT_EQ(host::TooLargeRefusal(700'000'000), "it is 700 MB, and a show file the page plays is at most 128 MB");
}

TEST(PageQuery, TheUrlsOptionsAreTheCommandLinesAndItsMessagesNameThemAsTheUrlDoes) {
    struct Case {
        const char* query;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"?", {}},
        {"?speed=fast&keys=20:Space&keys=30:Esc", {"--keys=20:Space", "--keys=30:Esc", "--speed=fast"}},
        {"?loop&end-keys=Esc", {"--end-keys=Esc", "--loop"}},
        {"?loop=1&loop", {"--loop"}},
        {"?args=H+%2Fh&args=ignored", {"--", "H", "/h"}},
        {"?args=%20a%20%20b", {"--", "a", "b"}},
        {"?capture=1,end&keys=1%3ASpace&bad%=x%zz", {"--keys=1:Space"}},
        {"?card=vbe128&heap=200000&until=30", {"--card=vbe128", "--until=30", "--heap=200000"}},
    };
    for (const Case& c : cases) EXPECT_EQ(host::ArgsOfQuery(c.query), c.args) << c.query;

    const std::pair<const char*, const char*> words[] = {
        {"bad value for --keys: \"x\"", "bad value for ?keys=: \"x\""},
        {"--loop and --end-keys, not --keystone", "?loop and ?end-keys=, not --keystone"},
        {"unknown key \"x\"; --help lists the key names", "unknown key \"x\"; velmora.EXE --help lists the key names"},
        {"powered off at --until", "powered off at ?until="},
    };
    for (const auto& [message, url] : words) EXPECT_EQ(host::InQueryWords(message), url);
}

}  // namespace
