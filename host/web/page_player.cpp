// page_player.cpp -- the page's side of the machine: URL options, files given, a show to its end, frames held
#include "host/web/page_player.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string_view>

#include "host/common/page_slot.h"
#include "host/frame_updater.h"
#include "host/key_script.h"
#include "host/options.h"
#include "host/rounds.h"
#include "host/web/page_keys.h"
#include "pc/virtual/machine.h"
#include "show/resource_base.h"
#include "show/run_show.h"

namespace host {
namespace {

constexpr int64_t kFrameNs = 1'000'000'000LL * 1001 / 60000;   // a 640 x 480 frame
constexpr int64_t kAheadNs = 2 * kFrameNs;                      // late timers do not show
// Each wake costs the page a timer task and the machine's stack unwound and
// rewound: the keys and the hidden state are taken once a frame.
constexpr int64_t kIdleEveryNs = kFrameNs;
constexpr std::string_view kShowName = "velmora.EXE";

// The URL's machine options, in the order they go on the command line; the
// rest of the query (?args=, ?capture=) is the show's or the page's.
struct QueryOption {
    std::string_view name;
    bool takes_value;
};
constexpr QueryOption kQueryOptions[] = {
    {"keys", true}, {"card", true}, {"speed", true}, {"until", true},
    {"heap", true}, {"end-keys", true}, {"loop", false},
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As URLSearchParams reads a name or a value: "+" a space, "%41" a byte;
// a "%" without two hex digits stays as it is.
std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct QueryPair {
    std::string name;
    std::string value;
};

std::vector<QueryPair> QueryPairs(std::string_view query) {
    if (query.starts_with('?')) query.remove_prefix(1);
    std::vector<QueryPair> pairs;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        pairs.push_back({Unescape(part.substr(0, eq)), eq == std::string_view::npos ? "" : Unescape(part.substr(eq + 1))});
    }
    return pairs;
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A 0x00RRGGBB colour as the canvas's R, G, B, A bytes.
// WebAssembly is little-endian: the canvas's bytes R, G, B, A are the word 0xAABBGGRR.
constexpr uint32_t Rgba(uint32_t p) { return 0xFF000000u | (p & 0x00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16; }

}  // namespace

std::vector<std::string> ArgsOfQuery(std::string_view query) {
    const std::vector<QueryPair> pairs = QueryPairs(query);
    std::vector<std::string> args;
    for (const QueryOption& option : kQueryOptions) {
        bool given = false;
        for (const QueryPair& pair : pairs) {
            if (pair.name != option.name) continue;
            if (option.takes_value) {
                args.push_back("--" + pair.name + "=" + pair.value);
            } else {
                given = true;
            }
        }
        if (given) args.push_back("--" + std::string(option.name));
    }
    for (const QueryPair& pair : pairs) {
        if (pair.name != "args") continue;
        args.emplace_back("--");
        for (size_t begin = 0; begin < pair.value.size();) {
            const size_t end = std::min(pair.value.find(' ', begin), pair.value.size());
            if (end > begin) args.push_back(pair.value.substr(begin, end - begin));
            begin = end + 1;
        }
        break;   // the first, as URLSearchParams.get gives it
    }
    return args;
}

std::string InQueryWords(std::string_view message) {
    std::string out;
    for (size_t i = 0; i < message.size();) {
        const QueryOption* named = nullptr;
        if (message.substr(i).starts_with("--")) {
            for (const QueryOption& option : kQueryOptions) {
                const std::string_view rest = message.substr(i + 2);
                const bool ends = rest.size() == option.name.size() ||
                                  (rest.size() > option.name.size() &&
                                   !(std::isalnum(uint8_t(rest[option.name.size()])) || rest[option.name.size()] == '-'));
                if (rest.starts_with(option.name) && ends) named = &option;
            }
        }
        if (message.substr(i).starts_with("--help")) {
            out += "velmora.EXE --help";   // the page has no help of its own; the native program's lists the names
            i += 6;
        } else if (named) {
            out += "?";
            out += named->name;
            if (named->takes_value) out += "=";
            i += 2 + named->name.size();
        } else {
            out += message[i++];
        }
    }
    return out;
}

std::string TooLargeRefusal(uint64_t file_bytes) {
    if (file_bytes <= kMaxPageFileBytes) return "";
    char text[160];
    std::snprintf(text, sizeof text, "it is %.0f MB, and a show file the page plays is at most %zu MB",
                  double(file_bytes) / 1e6, kMaxPageFileBytes >> 20);
    return text;
}

CheckedFile CheckFile(std::vector<uint8_t> bytes) {
    CheckedFile checked;
    checked.file_bytes = bytes.size();
    checked.refusal = TooLargeRefusal(bytes.size());
    if (!checked.refusal.empty()) return checked;
    PageShow page = ShowFileOfPage(bytes);
    if (page.is_page && !page.readable) {
        checked.refusal = "this page's show is damaged (its slot holds no base64)";
        return checked;
    }
    if (page.is_page && page.file.empty()) {
        checked.refusal = "this page holds no show (it is the bare page player)";
        return checked;
    }
    checked.show = page.is_page ? std::move(page.file) : std::move(bytes);
    const FoundBaseMarks marks = FindBaseMarks(checked.show);
    if (marks.count == 1 && marks.cut_off) {
        checked.refusal = "this show file is cut short: it ends inside its base mark";
    } else if (marks.count != 1 || marks.packed == 0) {
        checked.refusal = "this file is not a show that velmora-pack made (no resource block behind a base mark)";
    }
    // A base past the end (a show cut short, a damaged mark) plays: the show
    // ends with runtime error 100 then, as the same file does natively.
    checked.base = marks.base;
    return checked;
}

// The page as a frame sink: each frame into the ring and to the page, the
// page's keys, files and hidden state at each retrace and wait.
class PagePlayer::Sink final : public pc::FrameSink {
public:
    Sink(PagePlayer& player, bool real, std::vector<pc::Keystroke> end_keys)
        : player_(player), real_(real), end_keys_(std::move(end_keys)) {}

    void OnRetrace(uint64_t frame_number, int64_t time_ns) override {
        Present(frame_number, time_ns, false);
        TakeHostInput();
    }
    void OnIdle(int64_t) override { TakeHostInput(); }
    void OnHeldFrame() override {
        Present(pc::FramesShown(), pc::NowNs(), true);
        TakeHostInput();
    }

    // The screen as the program left it.
    void PresentFinal() { Present(pc::FramesShown(), pc::NowNs(), false); }

    bool Replaced() const { return replaced_; }

private:
    // now: drawn at once (the page's clock stands at its time), as a held frame must be.
    // Only the rows that changed are converted (FrameUpdater, in the canvas's
    // byte order); the slot gets them and those that changed since it was last written.
    void Present(uint64_t frame_number, int64_t time_ns, bool now) {
        pc::RenderIndexedFrame(scan_);
        for (uint32_t& colour : scan_.colours) colour = Rgba(colour);
        updater_.Update(scan_);
        const pc::Frame& picture = updater_.Picture();
        const size_t height = size_t(picture.height);
        int first_row = picture.height, end_row = 0;
        for (int y = 0; y < picture.height; ++y) {
            if (!updater_.Changed(y)) continue;
            first_row = std::min(first_row, y);
            end_row = y + 1;
            for (std::vector<uint8_t>& stale : player_.stale_) {
                if (stale.size() == height) stale[size_t(y)] = 1;
            }
        }
        if (first_row >= end_row) first_row = end_row = 0;
        const int64_t wall_ns = !real_ ? -1 : now ? time_ns : pc::WallClockNs();
        // A frame equal to the one before gets that one's slot: no copy (the
        // first frames, with the screen off, are four). The page then holds
        // fewer slots than frames, each still among the newest written.
        if (end_row != 0 || !handed_) handed_ = WriteSlot(picture);
        player_.door_.Frame(reinterpret_cast<const uint8_t*>(handed_), picture.width, picture.height, frame_number,
                            time_ns, wall_ns, first_row, end_row);
    }

    // The frame into the next ring slot: whole, or the rows that changed
    // since that slot was last written.
    const uint32_t* WriteSlot(const pc::Frame& picture) {
        const size_t width = size_t(picture.width), height = size_t(picture.height);
        const size_t at = player_.next_slot_;
        player_.next_slot_ = (player_.next_slot_ + 1) % kRingFrames;
        std::vector<uint32_t>& slot = player_.ring_[at];
        std::vector<uint8_t>& stale = player_.stale_[at];
        if (slot.size() != picture.pixels.size() || stale.size() != height) {
            slot = picture.pixels;
            stale.assign(height, 0);
        } else {
            for (size_t y = 0; y < height; ++y) {
                if (!stale[y]) continue;
                std::copy_n(picture.pixels.data() + y * width, width, slot.data() + y * width);
                stale[y] = 0;
            }
        }
        return slot.data();
    }

    void TakeHostInput() {
        PageDoor& door = player_.door_;
        std::string code;
        unsigned bits = 0;
        while (door.TakeKey(code, bits)) {
            const std::optional<int> key = KeyCodeOfDomCode(code);
            if (!key) continue;
            const KeyMods mods = ModsOfPageBits(bits);
            if (const WindowKey own = WindowOwnKey(*key, mods); own != WindowKey::None) {
                door.OwnKey(own);
                continue;
            }
            const std::optional<pc::Keystroke> keystroke = MapKey(*key, mods);
            // One by one: a Pause among them holds the machine, and the next key only resumes it.
            if (keystroke && TypeKey(end_keys_, *keystroke)) {
                door.Typed(keystroke->ctrl_break ? -1 : keystroke->pause ? -2 : keystroke->scan << 8 | keystroke->ascii);
            }
        }
        if (pc::Paused() != paused_) {
            paused_ = pc::Paused();
            door.Paused(paused_);
        }
        if (door.Hidden()) {
            pc::PauseWallClock();
        } else {
            pc::ResumeWallClock();
        }
        if (!replaced_ && player_.TakeFile()) {
            replaced_ = true;
            pc::RequestPowerOff(kReplaced, "");
        }
    }

    PagePlayer& player_;
    bool real_;
    std::vector<pc::Keystroke> end_keys_;
    bool paused_ = false;
    bool replaced_ = false;
    pc::IndexedFrame scan_;
    FrameUpdater updater_;
    const uint32_t* handed_ = nullptr;   // the slot of the last frame handed in this show
};

bool PagePlayer::TakeFile() {
    if (next_) return true;
    std::string query;
    std::optional<std::vector<uint8_t>> bytes = door_.TakeFile(query);
    if (!bytes) return false;
    CheckedFile checked = CheckFile(std::move(*bytes));
    if (!checked.refusal.empty()) {
        door_.Refused(checked.refusal);
        return false;
    }
    next_ = std::move(checked);
    next_query_ = std::move(query);
    return true;
}

bool PagePlayer::TakeFileBetweenShows() {
    try {
        return TakeFile();
    } catch (const std::exception&) {
        door_.Refused("the page has no memory left for it");
        return false;
    }
}

int PagePlayer::PlayNext() {
    const CheckedFile show = std::move(*next_);
    next_.reset();
    door_.Starting(show.file_bytes);

    const std::vector<std::string> arg_strings = ArgsOfQuery(next_query_);
    const std::vector<std::string_view> args(arg_strings.begin(), arg_strings.end());
    const CommandLine line = ParseCommandLine(args);
    if (line.action != Action::Run) {
        door_.Ended(kExitUsage, line.action == Action::Fail ? InQueryWords(line.error) : "not an option here");
        return kExitUsage;
    }
    const std::string show_path = drive_ + "/" + std::string(kShowName);
    if (!WriteFile(show_path, show.show)) {
        door_.Ended(kExitCantCreate, "the show file cannot be put on the page's drive");
        return kExitCantCreate;
    }
    SetResourceBase(show.base);

    const Options& o = line.options;
    pc::MachineConfig config = MachineConfigOf(o, pc::Speed::Real, -1);
    config.sleep = [this](int64_t ns) { door_.Sleep(ns); };
    config.ahead_ns = kAheadNs;
    config.idle_every_ns = kIdleEveryNs;
    config.drive = drive_;
    Sink sink(*this, config.speed == pc::Speed::Real, o.window.end_keys);
    KeyScript script(o.keys, config.speed == pc::Speed::Real);

    // ?loop as --loop natively, until the page is left or a new show replaces this one.
    const int exit_code = RunRounds(config, o.loop, [&](int64_t start_ns) {
        script.Arm(start_ns);
        pc::AddFrameSink(&sink);
        pc::AddFrameSink(&script);
    }, [] { RunShow(); });
    pc::RemoveFrameSink(&script);
    pc::RemoveFrameSink(&sink);
    if (sink.Replaced()) return kReplaced;
    sink.PresentFinal();
    const ExitCodeInfo* info = FindExitCode(exit_code);
    door_.Ended(exit_code, info ? InQueryWords(info->meaning) : "");
    return exit_code;
}

}  // namespace host
