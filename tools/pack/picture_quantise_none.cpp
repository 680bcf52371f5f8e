// picture_quantise_none.cpp -- without libimagequant only a GIF stored as it is makes a show
#include "tools/pack/picture_convert.h"

#include "tools/pack/pack_error.h"

namespace pack {

bool QuantiserBuiltIn() { return false; }

IndexedPicture QuantisePicture(const RgbImage&, const PictureOptions&) {
    throw PackError(kExitBadInput, "this velmora-pack was built without libimagequant: use --verbatim with a GIF");
}

}  // namespace pack
