// The strict check that a BMP file is what its headers say, made before a decoder believes them:
// known header sizes, bit counts and compressions, masks and palettes that make sense, and pixel data
// (or an RLE stream, walked here) that stays inside both the file and the image.
#pragma once

#include <span>
#include <string>

#include "platform/d3d8/d3d8types.h"

namespace d3dx {

struct BmpLayout {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = 0;  // the file's own format, as the loader reports it
};

// Empty when the file is sound (layout filled); otherwise the reason, without the file's name
// ("BMP pixel data runs past the end of the file").
std::string CheckBmp(std::span<const BYTE> file, BmpLayout* layout);

}  // namespace d3dx
