// Writing frames as PNG files so that a person can look at a failed comparison.
#pragma once

#include <string>
#include <vector>

#include "platform/records/d3d8types.h"

namespace reference {

// Writes width × height R5G6B5 pixels (rows packed, row 0 at the top) as an 8-bit RGB PNG, each
// channel widened by bit replication. Returns false when the file cannot be written.
bool WritePng(const std::string& path, const std::vector<WORD>& pixels, int width, int height);

}  // namespace reference
