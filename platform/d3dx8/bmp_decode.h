// The BMP decoder: every header the format has had (OS/2 1.x and 2.x, the Windows headers of 40 to
// 124 bytes), every bit count, compression and channel layout that widely used viewers read, each
// header field checked against the file and the image before the decoder acts on it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/records/d3d8types.h"

namespace d3dx {

struct BmpImage {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = 0;      // the file's own format, as the loader reports it
    std::vector<BYTE> pixels;  // R, G, B, A per pixel; rows top to bottom, packed
    // A BMP of compression 4 or 5 carries a whole JPEG or PNG file instead of pixels: it is handed
    // back here, undecoded, for the image decoders (pixels stays empty).
    std::span<const BYTE> embedded;
    bool embeddedPng = false;
};

// Empty when the file decoded (image filled); otherwise the reason, without the file's name
// ("BMP pixel data runs past the end of the file").
std::string DecodeBmp(std::span<const BYTE> file, BmpImage* image);

}  // namespace d3dx
