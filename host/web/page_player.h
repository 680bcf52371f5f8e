// page_player.h -- the page's side of the machine: the URL's options, the files it is given, a show to its end
//
// Built into the page, where page.cpp's door calls player.html, and natively,
// where the tests give a fake page. The page is never called into while the
// machine sleeps: the player asks it for keys, files and the hidden state.
//
// Frames: the page holds the newest kRingFrames frames it was handed and
// draws, at each animation frame, the newest one its clock has reached; once
// the show has ended it holds only the final one, drawn at once. So every
// frame the page holds stays in the player's ring, which lives as long as
// the player, untouched until kRingFrames newer frames were handed or a new
// show starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/keys.h"

namespace host {

inline constexpr size_t kRingFrames = 4;
inline constexpr int kReplaced = -1000;   // powered off for another show

// What the machine asks of the page (player.html's `player`).
class PageDoor {
public:
    virtual ~PageDoor() = default;
    // A frame to draw when the page's clock reaches time_ns (wall_ns: the wall
    // clock at that time, real speed; -1 at fast speed, drawn at once). The
    // pixels, R, G, B, A bytes, stay as they are as long as the page holds them.
    // Rows first_row to end_row - 1 are all that differ from the frame handed
    // before it (none when they are equal; all of them in a show's first frame).
    virtual void Frame(const uint8_t* rgba, int width, int height, uint64_t number, int64_t time_ns,
                       int64_t wall_ns, int first_row, int end_row) = 0;
    // The next key press (KeyboardEvent.code and PageModBits); false when none waits.
    virtual bool TakeKey(std::string& code, unsigned& bits) = 0;
    virtual bool Hidden() = 0;
    // How a wait sleeps (at fast speed 0 about every 10 ms): the page gives the browser control.
    virtual void Sleep(int64_t ns) = 0;
    virtual void OwnKey(WindowKey key) = 0;
    // A keystroke typed: scan << 8 | ASCII, -1 Ctrl+Break, -2 Pause.
    virtual void Typed(int word) = 0;
    virtual void Paused(bool paused) = 0;
    // A file picked, dropped or asked for again, with the URL's query (the
    // part from "?"); nothing when none waits. The page forgets it: the player
    // answers with Starting or Refused.
    virtual std::optional<std::vector<uint8_t>> TakeFile(std::string& query) = 0;
    // The file refused (the show playing, if any, goes on).
    virtual void Refused(std::string_view why) = 0;
    // The file accepted starts: the page forgets the frames it holds.
    virtual void Starting(size_t file_bytes) = 0;
    // The show's end: the final screen was the last frame handed.
    virtual void Ended(int exit_code, std::string_view message) = 0;
};

// The URL's query ("?speed=fast&keys=20:Space&args=H") as command-line
// arguments ("--speed=fast", "--keys=20:Space", "--", "H"); names the page
// does not know (capture) are left to the page.
std::vector<std::string> ArgsOfQuery(std::string_view query);
// A message of the command line with its options named as the URL names them
// ("--keys" as "?keys="); its "--help" becomes "velmora.EXE --help", the
// native program's, as the page has none.
std::string InQueryWords(std::string_view message);

// A file given to the page: the show file in it (a show file as it is, or
// the one in a page's slot), or why it cannot be played.
struct CheckedFile {
    size_t file_bytes = 0;
    std::vector<uint8_t> show;
    uint32_t base = 0;
    std::string refusal;   // empty: playable
};
CheckedFile CheckFile(std::vector<uint8_t> bytes);

// The largest file the page takes: a show is some 1 MB, and the page holds a
// file several times over while it starts one (the browser's copy, the
// machine's, its drive's). A larger one is refused from its size, unread.
inline constexpr size_t kMaxPageFileBytes = size_t(128) << 20;
// Why a file of this size is refused: "" when it is not.
std::string TooLargeRefusal(uint64_t file_bytes);

class PagePlayer {
public:
    // drive: the folder the show's DOS drive is; the show file goes there as velmora.EXE.
    PagePlayer(PageDoor& door, std::string drive) : door_(door), drive_(std::move(drive)) {}

    // Takes a file waiting in the page, unless one is kept already: refused at
    // once, or kept to play next; true when one is kept. While a show plays,
    // a file kept powers it off.
    bool TakeFile();
    // TakeFile between shows: a file the page has no memory to take in
    // (an exception while it is taken) is refused, and the page goes on.
    bool TakeFileBetweenShows();
    // The file kept, from its start to its end: the exit code, or kReplaced.
    int PlayNext();

private:
    class Sink;
    PageDoor& door_;
    std::string drive_;
    std::optional<CheckedFile> next_;
    std::string next_query_;
    std::array<std::vector<uint32_t>, kRingFrames> ring_;
    // Per slot and row: changed since the slot was last written.
    std::array<std::vector<uint8_t>, kRingFrames> stale_;
    size_t next_slot_ = 0;
};

}  // namespace host
