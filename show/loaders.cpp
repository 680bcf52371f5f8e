// loaders.cpp -- glyph table, cycle table and message from the program file
//
// Section layout behind the code: glyph table 5120 bytes, cycle table 768,
// message 765 (every byte complemented), then the picture to the end.
#include "show/loaders.h"

#include <cstring>

#include "pc/dos.h"
#include "pc/memory.h"

// Fills the glyph table, the cycle table and the message text from byte positions in a file that
// the caller supplies. Each loader opens the file itself, reads one fixed-size section and closes
// it, so the loaders share no file state and can run in any order. The message alone is reworked
// after reading: LayOutMessage decodes it into MessageBuffer and sets MessageLength, which counts
// the padding as well as the text.
uint8_t GlyphTable[5120];
pc::FarPtr GlyphTablePtr;
RgbTriple CycleTable[256];
uint8_t MessageBuffer[4096];
uint16_t MessageLength = 0;

namespace {

constexpr uint16_t kMessageBytes = 765;
constexpr uint16_t kLeadIn = 40;
constexpr uint16_t kTail = 5;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kCtrlZ = 26;
constexpr int32_t kLastMessageIndex = sizeof MessageBuffer - 1;

// Where each loader's I/O checks report a failure.
struct LoaderPlaces {
    const char* open;
    const char* seek;
    const char* read;
    const char* close;
};
constexpr LoaderPlaces kGlyphPlaces{"LoadGlyphTable (open)", "LoadGlyphTable (seek)", "LoadGlyphTable (read)",
                                    "LoadGlyphTable (close)"};
constexpr LoaderPlaces kCyclePlaces{"LoadCycleTable (open)", "LoadCycleTable (seek)", "LoadCycleTable (read)",
                                    "LoadCycleTable (close)"};
constexpr LoaderPlaces kMessagePlaces{"LoadMessage (open)", "LoadMessage (seek)", "LoadMessage (read)",
                                      "LoadMessage (close)"};

// The record size of 1 makes the seek position and the later read count plain bytes.
void OpenAt(pc::File& file, const char* name, int32_t position, const LoaderPlaces& places) {
    pc::Assign(file, name);
    pc::Reset(file, 1);
    pc::IOCheck(places.open);
    pc::Seek(file, position);
    pc::IOCheck(places.seek);
}

void ReadAll(pc::File& file, void* into, uint16_t bytes, const LoaderPlaces& places) {
    pc::BlockRead(file, into, bytes);
    pc::IOCheck(places.read);
}

void CloseFile(pc::File& file, const LoaderPlaces& places) {
    pc::Close(file);
    pc::IOCheck(places.close);
}

void CheckIndex(int32_t index) { pc::RangeCheck(index, 0, kLastMessageIndex, "LoadMessage"); }

}  // namespace

void LoadGlyphTable(const char* FileName, int32_t Position) {
    pc::File file;
    OpenAt(file, FileName, Position, kGlyphPlaces);
    ReadAll(file, GlyphTable, sizeof GlyphTable, kGlyphPlaces);
    CloseFile(file, kGlyphPlaces);
    // Set only after the read and close have passed their checks.
    GlyphTablePtr = pc::ProgramAddress(GlyphTable, sizeof GlyphTable);
}

void LoadCycleTable(const char* FileName, int32_t Position) {
    pc::File file;
    OpenAt(file, FileName, Position, kCyclePlaces);
    ReadAll(file, CycleTable, sizeof CycleTable, kCyclePlaces);
    CloseFile(file, kCyclePlaces);
}

void LoadMessage(const char* FileName, int32_t Position) {
    pc::File file;
    OpenAt(file, FileName, Position, kMessagePlaces);
    // The raw bytes stay in a local array because the text goes into MessageBuffer decoded and 40
    // bytes further on.
    uint8_t stored[kMessageBytes];
    ReadAll(file, stored, kMessageBytes, kMessagePlaces);
    CloseFile(file, kMessagePlaces);
    LayOutMessage(stored);
}

void LayOutMessage(const uint8_t (&Stored)[765]) {
    std::memset(MessageBuffer, kSpace, kLeadIn);
    MessageLength = kMessageBytes;
    for (int32_t i = kLeadIn; i < kLeadIn + kMessageBytes; ++i) {
        CheckIndex(i);
        // A stored 0xF2 becomes 13, a carriage return.
        MessageBuffer[i] = uint8_t(Stored[i - kLeadIn] ^ 0xFF);
    }
    MessageLength += kLeadIn;

    // A CR and the one byte after it, whatever it is, become five spaces.
    int32_t i = kLeadIn;
    // Each replacement turns two bytes into five. With 805 bytes and a CR at 100, bytes 102 to 804
    // move to 105 to 807, the length becomes 808 and the scan resumes at 105. At most 383 CRs can
    // count in 765 bytes, so the length stays within 1954 here.
    while (i < MessageLength) {
        CheckIndex(i);
        if (MessageBuffer[i] == kCarriageReturn) {
            CheckIndex(i + 2);
            CheckIndex(i + 5);
            // False when the CR is the last or last but one byte: nothing follows the pair to be
            // moved.
            if (i + 2 < MessageLength) {
                std::memmove(MessageBuffer + i + 5, MessageBuffer + i + 2, MessageLength - (i + 2));
            }
            std::memset(MessageBuffer + i, kSpace, 5);
            MessageLength += 3;
            i += 5;
        } else {
            ++i;
        }
    }

    CheckIndex(MessageLength - 1);
    // Tested after the expansion, so a Ctrl-Z that directly followed a CR is already a space.
    if (MessageBuffer[MessageLength - 1] == kCtrlZ) --MessageLength;

    CheckIndex(MessageLength);
    // Without CRs or a final Ctrl-Z the finished length is 40 + 765 + 5 = 810.
    std::memset(MessageBuffer + MessageLength, kSpace, kTail);
    MessageLength += kTail;
}
