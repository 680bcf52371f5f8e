// picture_loader.h -- the loader's file steps, apart from LoadPicture (picture.h)
#pragma once

#include <cstdint>
#include "pc/dos.h"

// Binds File to FileName and opens the existing file with record size 1 for
// reading and writing; the I/O status of the open (0, or the DOS error code).
uint16_t OpenPicture(pc::File& File, const char* FileName);

// Closes File; the I/O status of the close.
uint16_t ClosePicture(pc::File& File);
