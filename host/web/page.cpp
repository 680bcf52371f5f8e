// page.cpp -- the browser front end: the page player's door to player.html, and the page's main loop
//
// Built only with emscripten. The page (player.html) hands over each file
// it is given (its own show, a file picked or dropped, "play again") with the
// URL's query; page_player.cpp checks it, plays it and hands every frame to
// the page with its virtual time. The page draws, in each animation frame,
// the newest frame whose time its clock has reached; the machine runs up to
// two frames ahead of the wall clock so that the frame is there in time.
// Waits sleep through emscripten_sleep (ASYNCIFY), which gives the browser
// control back; nothing else sleeps, so the picture decoder needs no
// instrumentation.
//
// The page is called only from here (EM_JS), never into while the machine
// sleeps: keys, hidden-tab changes and files wait in the page's queue.
// While the Pause key holds the machine, the card's scan-out frames go to the
// page to be drawn at once (a text cursor blinks on), and the page says so.
#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/web/page_player.h"
#include "picture/lzw_decoder.h"

namespace {

// The picture decoder stays a function of its own in the page: one whose
// address is taken is never inlined into its one caller (which waits, and so
// is instrumented), and ASYNCIFY_REMOVE (CMakeLists.txt) names it.
void (*volatile decoder_apart)(pc::File&, const GifHeader&, const ImageDescriptor&) = DecodeImage;

// clang-format off
EM_JS(void, PageFrame, (const uint8_t* rgba, int width, int height, double number, double time_ms, double wall_ms,
                        int first_row, int end_row), {
    Module.player.frame(rgba, width, height, number, time_ms, wall_ms, first_row, end_row);
});
EM_JS(int, PageTakeKey, (char* code, int size), { return Module.player.takeKey(code, size); });
EM_JS(int, PageHidden, (), { return document.hidden ? 1 : 0; });
EM_JS(void, PageOwnKey, (int which), { Module.player.ownKey(which); });
EM_JS(void, PageTyped, (int word), { Module.player.typed(word); });
EM_JS(void, PagePaused, (int paused), { Module.player.paused(paused !== 0); });
EM_JS(int, PageOfferFile, (char* query, int size), { return Module.player.offerFile(query, size); });
EM_JS(double, PageOfferedSize, (), { return Module.player.offeredSize(); });
EM_JS(void, PageOfferedCopy, (uint8_t* to), { Module.player.offeredCopy(to); });
EM_JS(void, PageRefused, (const char* why), { Module.player.refused(UTF8ToString(why)); });
EM_JS(void, PageFileLimit, (double bytes), { Module.player.fileLimit(bytes); });
EM_JS(void, PageStarting, (double file_bytes), { Module.player.starting(file_bytes); });
EM_JS(void, PageEnded, (int exit_code, const char* message), {
    Module.player.ended(exit_code, UTF8ToString(message));
});
// clang-format on

class BrowserDoor final : public host::PageDoor {
public:
    void Frame(const uint8_t* rgba, int width, int height, uint64_t number, int64_t time_ns, int64_t wall_ns,
               int first_row, int end_row) override {
        PageFrame(rgba, width, height, double(number), double(time_ns) / 1e6, wall_ns < 0 ? -1 : double(wall_ns) / 1e6,
                  first_row, end_row);
    }
    bool TakeKey(std::string& code, unsigned& bits) override {
        char text[32];
        const int got = PageTakeKey(text, sizeof text);
        if (got < 0) return false;
        code = text;
        bits = unsigned(got);
        return true;
    }
    bool Hidden() override { return PageHidden() != 0; }
    void Sleep(int64_t ns) override { emscripten_sleep(unsigned((ns + 999'999) / 1'000'000)); }
    void OwnKey(host::WindowKey key) override { PageOwnKey(key == host::WindowKey::ToggleFullscreen ? 1 : 2); }
    void Typed(int word) override { PageTyped(word); }
    void Paused(bool paused) override { PagePaused(paused ? 1 : 0); }
    std::optional<std::vector<uint8_t>> TakeFile(std::string& query) override {
        char text[4096];
        const int length = PageOfferFile(text, int(sizeof text));
        if (length < 0) return std::nullopt;
        query.assign(text, size_t(length));
        // From the page's bytes straight into the machine's memory, through no file.
        std::vector<uint8_t> bytes(static_cast<size_t>(PageOfferedSize()));
        PageOfferedCopy(bytes.data());
        return bytes;
    }
    void Refused(std::string_view why) override { PageRefused(std::string(why).c_str()); }
    void Starting(size_t file_bytes) override { PageStarting(double(file_bytes)); }
    void Ended(int exit_code, std::string_view message) override {
        PageEnded(exit_code, std::string(message).c_str());
    }
};

}  // namespace

int main() {
    (void)decoder_apart;
    static BrowserDoor door;
    // The player lives as long as the page: the frames the page holds are in its ring.
    static host::PagePlayer player(door, ".");
    PageFileLimit(double(host::kMaxPageFileBytes));
    // Whatever a file does, the page goes on: a failure to take it in is a
    // refusal, one while it starts ends that show with a message.
    for (;;) {
        while (!player.TakeFileBetweenShows()) emscripten_sleep(20);
        try {
            player.PlayNext();
        } catch (const std::exception&) {
            door.Ended(host::kExitCantCreate, "the page has no memory left for this show");
        }
    }
}
