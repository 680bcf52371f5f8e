// image_data.cpp -- the show's code reader and table rules, counting string lengths
#include "tools/pack/image_data.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/lzw_codes.h"

namespace {

// RawBuffer and GatheredBuffer in host memory, RawBuffer filled from the bytes.
struct HostBuffers {
    std::span<const uint8_t> data;
    // The 4 spare bytes let Word32 start as far as DecodeBufferSize and still read inside the
    // buffer.
    std::vector<uint8_t> raw = std::vector<uint8_t>(DecodeBufferSize + 4);
    std::vector<uint8_t> gathered = std::vector<uint8_t>(DecodeBufferSize + 4);

    uint16_t Read(uint32_t at) {
        // Clamping keeps the subtraction below from wrapping; a read at or past the end returns 0.
        const size_t from = std::min<size_t>(at, data.size());
        const auto count = uint16_t(std::min<size_t>(DecodeBufferSize, data.size() - from));
        if (count > 0) std::memcpy(raw.data(), data.data() + from, count);
        return count;
    }
    uint8_t RawByte(uint16_t i) const { return raw[i]; }
    void Take(uint16_t to, uint16_t from, uint16_t count) { std::memcpy(&gathered[to], &raw[from], count); }
    // Source and destination can overlap within the one buffer, hence memmove; Take copies between
    // two buffers.
    void MoveDown(uint16_t from, uint16_t count) { std::memmove(gathered.data(), &gathered[from], count); }
    struct Words {
        const uint8_t* gathered;
        uint32_t Word32(uint32_t at) const {
            uint32_t word = 0;
            // Lowest byte first: 01 02 00 00 gives 0x0201.
            for (int i = 3; i >= 0; --i) word = word << 8 | gathered[at + uint32_t(i)];
            return word;
        }
    };
    Words GatheredWords() const { return {gathered.data()}; }
};

// The length of each entry's string: the string before it and one pixel.
struct CountingTarget {
    ImageDataFacts& facts;
    uint32_t clear_code = 0;
    uint32_t lengths[lzw::kTableEntries] = {};

    struct Cursor {};
    Cursor Start(uint32_t min_code_size) {
        clear_code = 1u << min_code_size;
        // Each code below the clear code stands for a single pixel.
        for (uint32_t c = 0; c < clear_code; ++c) lengths[c] = 1;
        return {};
    }
    void Restart(Cursor&, uint8_t) {
        lengths[clear_code] = 1;
        // The first free entry will be the string just begun plus one pixel, so its length is
        // known already.
        lengths[clear_code + 2] = 2;
        Count(1);
    }
    void String(Cursor&, uint32_t code, uint32_t entry) {
        const uint32_t length = lengths[code];
        // The next entry will extend this string by one pixel. With clear code 256, code 65 at
        // entry 258 counts 1 pixel and sets lengths[259] to 2. The test keeps the write inside a
        // full table.
        if (entry + 1 < lzw::kTableEntries) lengths[entry + 1] = length + 1;
        Count(length);
    }
    // The code names the entry being made, whose length the step before has already set.
    void Repeat(Cursor& cursor, uint32_t entry) { String(cursor, entry, entry); }
    // Counts the string without setting any entry's length.
    void Past(Cursor&, uint32_t code) { Count(lengths[code]); }
    void Poll(Cursor&) {}
    void Settle(Cursor&) {}
    void Finish(Cursor&) {}
    void Count(uint32_t length) {
        ++facts.strings;
        facts.pixels += length;
        facts.longest = std::max(facts.longest, length);
    }
};

}  // namespace

ImageDataFacts DecodeImageData(std::span<const uint8_t> data, uint8_t bits_per_pixel) {
    lzw::Input<HostBuffers> in{HostBuffers{data}};
    ImageDataFacts facts;
    lzw::CodeFacts codes;
    CountingTarget counter{facts};
    lzw::Decode(in, bits_per_pixel, counter, codes);
    // The blocks the decoder left unread, to find where the image data ends.
    while (codes.decoded && !in.BlocksEnded) {
        // These bytes are not decoded, so each round starts with an empty buffer.
        in.GatheredCount = 0;
        lzw::GatherBlocks(in, codes);
    }
    facts.decoded = codes.decoded;
    facts.leading_clear = codes.leading_clear;
    facts.end_code = codes.end_code;
    facts.clears = codes.clears;
    facts.codes_above_table = codes.codes_above_table;
    facts.codes_past_full = codes.codes_past_full;
    facts.blocks = codes.blocks;
    facts.payload = codes.payload;
    // Widened before adding so that the sum cannot wrap, then held to the data's size.
    facts.after = std::min<uint64_t>(uint64_t(in.taken) + in.RawIndex, data.size());
    return facts;
}
