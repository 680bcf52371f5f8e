// png.h -- writes a frame as a PNG file
#pragma once

#include <functional>
#include <string>

#include "pc/virtual/machine.h"

namespace host {

// Writes the frame as 8-bit RGB, by way of a hidden file renamed into place
// (a device such as /dev/stdout is written as it is): false and a one-line
// reason on failure, and an older file of the name stays as it was.
bool WritePng(const pc::Frame& frame, const std::string& path, std::string& error);

// The same, never over an existing file: under the first of name(1),
// name(2), ... that is free at the moment the file takes it. The name it
// took, or empty and a one-line reason.
std::string WriteNewPng(const pc::Frame& frame, const std::function<std::string(int)>& name, std::string& error);

}  // namespace host
