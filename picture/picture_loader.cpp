// picture_loader.cpp -- puts the GIF picture kept in the program file on the screen
//
// The stream is consumed strictly in order from the given position: header and
// logical screen descriptor (13 bytes), global colour table, image descriptor
// (10 bytes), image data. Nothing is skipped, nothing is read twice.
#include "pc/bios.h"
#include "pc/dos.h"
#include "picture/gif_descriptors.h"
#include "picture/lzw_decoder.h"
#include "picture/picture.h"
#include "picture/picture_loader.h"
#include "picture/row_sequencer.h"

RgbTriple PictureColours[512];

namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kRecordSize = 1;

}  // namespace

uint16_t OpenPicture(pc::File& File, const char* FileName) {
    pc::Assign(File, FileName);
    pc::Reset(File, kRecordSize);
    return pc::IOResult();
}

uint16_t ClosePicture(pc::File& File) {
    pc::Close(File);
    return pc::IOResult();
}

void LoadPicture(const char* FileName, int32_t Position) {
    pc::File file;
    GifHeader header{};
    ImageDescriptor descriptor{};

    // A failed open shows up at the positioning: run-time error 103.
    (void)OpenPicture(file, FileName);
    pc::Seek(file, Position);
    pc::IOCheck("LoadPicture");

    // What follows a bad header or descriptor is no image to decode: the
    // screen stays as it is and the show goes on.
    if (ReadScreenDescriptor(file, header, PictureColours) != kGifOk ||
        ReadImageDescriptor(file, descriptor) != kGifOk) {
        (void)ClosePicture(file);
        return;
    }
    StartImage(descriptor);
    pc::Out(kDacWriteIndex, 0x00);
    DecodeImage(file, header, descriptor);
    (void)ClosePicture(file);
}
