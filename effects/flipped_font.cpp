// flipped_font.cpp -- the flipped-font exit effect
#include "effects/flipped_font.h"

#include <utility>

#include "display/video_services.h"
#include "effects/glyphs.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "show/loaders.h"

// Mirrors the ROM font in the glyph table's storage, shows the saved text screen with it, then
// reloads the upright font; SaveTextScreen must have run before, and DrawGlyph has no usable
// glyphs afterwards.
uint8_t* const FontBuffer = GlyphTable;

namespace {

constexpr uint16_t kFontWords = 2048;
constexpr int kCharacters = 256;
constexpr int kRows = 16;
constexpr uint16_t kShowTimeMs = 5000;

// The buffer shares the glyph table's storage, so it goes by the same far address.
pc::FarPtr FontBufferAddress() { return pc::ProgramAddress(GlyphTable, sizeof GlyphTable); }

void CopyRomFont() { CopyWords(GetRomFont(), FontBufferAddress(), kFontWords); }

}  // namespace

void ShowFlippedScreen() {
    CopyRomFont();
    for (int c = 0; c < kCharacters; ++c) {
        pc::RangeCheck(c, 0, kCharacters - 1, "ShowFlippedScreen");
        // Eight swaps reverse the 16 rows: for character 65, byte 1040 trades with 1055, and the
        // last pair is 1047 and 1048.
        for (unsigned j = 0, k = kRows - 1; j < k; ++j, --k) {
            std::swap(FontBuffer[kRows * c + j], FontBuffer[kRows * c + k]);
        }
    }
    LoadUserFont(FontBufferAddress());
    RestoreTextScreen();
    pc::Delay(kShowTimeMs);
    RestoreTextScreen();
    // The buffer still holds the mirrored rows, so the ROM set is fetched afresh.
    CopyRomFont();
    LoadUserFont(FontBufferAddress());
}
