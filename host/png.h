// png.h -- writes a frame as a PNG file
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// Writes the frame as 8-bit RGB; false and a one-line reason on failure.
bool WritePng(const pc::Frame& frame, const std::string& path, std::string& error);

}  // namespace host
