// picture_check.cpp -- what the show's decoder will make of a GIF stream
//
// GIF layout, as far as the show reads it:
//   0   "GIF" and a version (3 + 3 bytes)
//   6   screen width, height (u16 LE each), flags, background, aspect
//       flags: bit 7 global table, bits 6-4 colour resolution - 1, bits 2-0 bits per pixel - 1
//   13  global colour table, 3 x 2^bits bytes
//   ..  image descriptor: 2Ch, left, top, width, height (u16 each), flags
//       flags: bit 7 local table, bit 6 interlaced
//   ..  minimum code size, then sub-blocks (length 1-255, bytes), a 0 block, 3Bh
#include "tools/pack/picture_check.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "picture/lzw_decoder.h"
#include "tools/pack/image_data.h"

namespace pack {
namespace {

// Walks a GIF stream from front to back with one cursor, checking the length left before it reads
// on. What it meets goes into a report: facts for values, warnings for oddities the walk survives,
// and a stop for the first thing that ends it. A stop returns at once, so a stopped report lacks
// the facts and warnings of later stages. Once the headers pass, DecodeImageData runs over the
// remaining bytes, and its counts are held against width times height.
std::string Hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", v);
    return text;
}

// Does no bounds check: the caller must have made sure that at + 1 lies inside the stream. Bytes
// 80h 02h give 0280h, 640.
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }


}  // namespace

PictureReport CheckShowGif(std::span<const uint8_t> gif) {
    PictureReport r;
    // Covers every fixed offset read below, up to the aspect byte at 12.
    if (gif.size() < 13) {
        r.stop = "the decoder stops here: " + std::to_string(gif.size()) +
                 " bytes, fewer than the 13 of a GIF header";
        return r;
    }
    const std::string signature(gif.begin(), gif.begin() + 6);
    std::string shown;
    // Only the copy for the report is made printable; the tests below compare the raw bytes. A
    // byte above 7Fh fails one bound or the other, whether char is signed or not.
    for (char c : signature) shown += (c >= 32 && c < 127) ? c : '?';
    r.facts.push_back("signature   " + shown);
    if (signature.compare(0, 3, "GIF") != 0) {
        r.stop = "the decoder stops here: the stream does not begin with \"GIF\"";
        return r;
    }
    const unsigned flags = gif[10];
    const bool global = flags & 0x80;
    // Flags D7h end in 7, so 8 bits and 256 entries; 80h gives 1 bit and 2 entries.
    const unsigned bits = (flags & 7) + 1;
    const unsigned entries = 1u << bits;
    r.facts.push_back("screen      " + std::to_string(U16(gif, 6)) + " x " + std::to_string(U16(gif, 8)) +
                      ", flags " + Hex(flags) + " (" +
                      (global ? "global table of " + std::to_string(entries) + " entries" : std::string("no global table")) +
                      ", colour resolution " + std::to_string(((flags >> 4) & 7) + 1) + ", " + std::to_string(bits) +
                      " bits per pixel), background " + std::to_string(gif[11]) + ", aspect " + std::to_string(gif[12]));
    if (signature.compare(3, 3, "87a") != 0) {
        r.warnings.push_back("version " + signature.substr(3) + ": the show does not look at it, but reads GIF87a only");
    }
    size_t at = 13;
    if (global) {
        const size_t table = 3 * entries;
        // A table that ends exactly with the stream passes here and is caught by the next length
        // test.
        if (at + table > gif.size()) {
            r.stop = "the decoder stops here: the colour table is cut off by the end of the stream";
            return r;
        }
        at += table;
        if (entries < 256) {
            r.warnings.push_back("a table of " + std::to_string(entries) + " entries: the others stay black");
        }
    } else {
        r.warnings.push_back("no global colour table: every colour is black, the picture stays invisible");
    }
    if (at >= gif.size()) {
        r.stop = "the decoder stops here: the stream ends before the image descriptor";
        return r;
    }
    if (gif[at] != 0x2C) {
        // 21h introduces every GIF extension, so it gets a message of its own; other bytes are
        // shown in hex.
        r.stop = gif[at] == 0x21 ? "the decoder stops here: extension block before the image descriptor"
                                 : "the decoder stops here: " + Hex(gif[at]) + " where the image descriptor (2Ch) belongs";
        return r;
    }
    // The descriptor takes 10 bytes: the 2Ch, four words and the flags.
    if (at + 10 > gif.size()) {
        r.stop = "the decoder stops here: the image descriptor is cut off by the end of the stream";
        return r;
    }
    // The words are taken as signed: FFFFh becomes -1, and a width of 8000h becomes -32768, which
    // the test for an image of no pixels then stops.
    const int left = static_cast<int16_t>(U16(gif, at + 1)), top = static_cast<int16_t>(U16(gif, at + 3));
    const int width = static_cast<int16_t>(U16(gif, at + 5)), height = static_cast<int16_t>(U16(gif, at + 7));
    const unsigned image_flags = gif[at + 9];
    const bool interlaced = image_flags & 0x40, local = image_flags & 0x80;
    r.facts.push_back("image       at " + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(width) +
                      " x " + std::to_string(height) + ", flags " + Hex(image_flags) + " (" +
                      (interlaced ? "interlaced" : "not interlaced") + ", " + (local ? "local table" : "no local table") + ")");
    at += 10;
    if (local) {
        r.stop = "the show cannot draw it: a local colour table stands before the image data, and the decoder takes its first byte "
                 "for the minimum code size";
        return r;
    }
    if (interlaced) r.warnings.push_back("interlaced: the show draws it in four passes");
    if (left != 0 || top != 0 || width != 640 || height != 480) {
        r.warnings.push_back("not a 640 x 480 image at 0, 0: the show draws it where it says, without clipping");
    }
    // Must come before the product below: a negative side cast to uint64_t would turn into a huge
    // pixel count.
    if (width <= 0 || height <= 0) {
        r.stop = "the show cannot draw it: an image of no pixels";
        return r;
    }
    if (at >= gif.size()) {
        r.stop = "the decoder stops here: the stream ends before the image data";
        return r;
    }
    // Only peeked at: the cursor stays on this byte, because DecodeImageData is handed the stream
    // from the minimum code size on.
    const int min_size = gif[at];
    if (min_size < 2 || min_size > 8) {
        r.stop = "the show cannot draw it: minimum code size " + std::to_string(min_size) + ", outside 2 to 8";
        return r;
    }
    // The show's own decoder, counting what it would draw.
    const ImageDataFacts data = DecodeImageData(gif.subspan(at), static_cast<uint8_t>(bits));
    const uint64_t expected = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Surplus pixels are not counted as drawn, so the shortfall test below sees at most the
    // image's own count, 307200 for 640 x 480.
    const uint64_t drawn = std::min(data.pixels, expected);
    r.facts.push_back("image data  minimum code size " + std::to_string(min_size) + ", " + std::to_string(data.blocks) +
                      " sub-blocks, " + std::to_string(data.payload) + " bytes, " + std::to_string(data.pixels) +
                      " pixels, " + std::to_string(data.clears) + " clear codes, longest string " +
                      std::to_string(data.longest));
    if (!data.leading_clear) r.warnings.push_back("the image data does not begin with a clear code");
    if (data.codes_above_table) r.warnings.push_back("codes beyond the string table: the image data is damaged");
    if (data.codes_past_full) r.warnings.push_back("data codes after the string table is full, without a clear code");
    if (!data.end_code) r.warnings.push_back("no end code: the decoder stops at the end of the image data");
    // Damage warned of above does not stop the picture by itself; too few pixels do. Returning
    // here also keeps the trailer check for streams that fill the image.
    if (drawn < expected) {
        r.stop = "the decoder draws " + std::to_string(drawn) + " of the image's " + std::to_string(expected) + " pixels" +
                 (data.end_code ? ": the end code comes first" : ": the image data ends first");
        return r;
    }
    if (data.pixels > expected) {
        r.warnings.push_back("the image data holds " + std::to_string(data.pixels) + " pixels, the image " +
                             std::to_string(expected) + ": the show drops the rest");
    }
    // The decoder's offset counts from the minimum code size byte, so the cursor is added to get a
    // place in the whole stream.
    const size_t after = at + static_cast<size_t>(data.after);
    if (after >= gif.size() || gif[after] != 0x3B) {
        r.warnings.push_back("no trailer (3Bh) after the image data");
    } else if (after + 1 < gif.size()) {
        r.warnings.push_back(std::to_string(gif.size() - after - 1) + " bytes after the trailer, which the show never reads");
    }
    return r;
}

}  // namespace pack
