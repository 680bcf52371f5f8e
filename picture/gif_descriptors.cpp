// gif_descriptors.cpp -- the GIF header, logical screen descriptor and image descriptor
//
// Header and logical screen descriptor, 13 bytes, little-endian:
//   0 "GIF"  3 version  6 screen width  8 screen height
//   10 flags (7: global table, 6-4: colour resolution - 1, 2-0: bits - 1)
//   11 background index  12 aspect ratio
// Global colour table: 3 x 2^bits bytes, red, green, blue.
// Image descriptor, 10 bytes: 0 2Ch, 1 left, 3 top, 5 width, 7 height,
//   9 flags (7: local table, 6: interlaced, 2-0: local table bits - 1).
#include "picture/gif_descriptors.h"

#include <cstring>

namespace {

constexpr uint16_t kHeaderBytes = 13;
constexpr uint16_t kDescriptorBytes = 10;
constexpr uint8_t kImageSeparator = 0x2C;

uint16_t Word(const uint8_t* bytes, int offset) {
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

int16_t ReadScreenDescriptor(pc::File& File, GifHeader& Header, RgbTriple (&Colours)[512]) {
    Header = GifHeader{};
    for (RgbTriple& c : Colours) c = RgbTriple{};

    uint8_t bytes[kHeaderBytes] = {};
    uint16_t read = 0;
    pc::BlockRead(File, bytes, kHeaderBytes, read);
    const uint16_t status = pc::IOResult();

    // The bytes that arrived are kept, also when the read falls short.
    std::memcpy(Header.Signature, bytes, 3);
    std::memcpy(Header.Version, bytes + 3, 3);
    Header.ScreenWidth = Word(bytes, 6);
    Header.ScreenHeight = Word(bytes, 8);
    Header.Flags = bytes[10];
    Header.Background = bytes[11];
    Header.AspectRatio = bytes[12];

    if (status != 0) return int16_t(status);
    if (read < kHeaderBytes) return kGifShortHeader;
    for (int i = 0; i < 3; ++i) {
        if (Header.Signature[i] != GifSignature[i]) return kGifNotGif;
    }

    Header.HasGlobalTable = (Header.Flags & 0x80) ? 1 : 0;
    Header.BitsPerPixel = uint8_t((Header.Flags & 7) + 1);
    Header.ColourResolution = uint8_t(((Header.Flags >> 4) & 7) + 1);
    Header.TableEntries = uint16_t(1u << Header.BitsPerPixel);

    if (Header.HasGlobalTable) {
        // A table cut short by the end of the file leaves its missing entries zero.
        uint16_t table_read = 0;
        pc::BlockRead(File, Colours, uint16_t(3 * Header.TableEntries), table_read);
        (void)pc::IOResult();
    }
    return kGifOk;
}

int16_t ReadImageDescriptor(pc::File& File, ImageDescriptor& Descriptor) {
    // Cleared first, so that a failed read leaves defined fields.
    Descriptor = ImageDescriptor{};

    uint8_t bytes[kDescriptorBytes] = {};
    uint16_t read = 0;
    pc::BlockRead(File, bytes, kDescriptorBytes, read);
    const uint16_t status = pc::IOResult();

    Descriptor.Separator = bytes[0];
    Descriptor.Left = int16_t(Word(bytes, 1));
    Descriptor.Top = int16_t(Word(bytes, 3));
    Descriptor.Width = int16_t(Word(bytes, 5));
    Descriptor.Height = int16_t(Word(bytes, 7));
    Descriptor.Flags = bytes[9];

    if (read < kDescriptorBytes || status != 0) return kGifBadDescriptor;
    if (Descriptor.Separator != kImageSeparator) return kGifBadDescriptor;

    Descriptor.Interlaced = (Descriptor.Flags & 0x40) ? 1 : 0;
    Descriptor.HasLocalTable = (Descriptor.Flags & 0x80) ? 1 : 0;
    Descriptor.LocalBits = uint8_t((Descriptor.Flags & 7) + 1);
    return kGifOk;
}
