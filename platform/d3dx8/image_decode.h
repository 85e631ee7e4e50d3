// Decoding image files held in memory into 8-bit RGBA: BMP through the project's own decoder
// (bmp_decode.h), PNG, JPEG and TGA through stb_image behind checks of their own. Nothing reaches a
// decoder before its headers have been checked against the file and against the size limits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records/d3d8constants.h"
#include "platform/d3d8/result.h"

namespace d3dx {

// The largest image the loader decodes: 16384 pixels on a side and 64 Mi (67108864) pixels in all,
// which bounds what a decoder may allocate for it (256 MiB of RGBA).
inline constexpr std::int64_t kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{64} << 20;

// Formats the loader reports for a file that has no R5G6B5-family format of its own.
inline constexpr D3DFORMAT kFormatP8 = 41;
inline constexpr D3DFORMAT kFormatL8 = 50;
inline constexpr D3DFORMAT kFormatA8L8 = 51;

struct RgbaImage {
    UINT width = 0;
    UINT height = 0;
    std::vector<BYTE> pixels;              // R, G, B, A per pixel; rows top to bottom, packed
    D3DFORMAT fileFormat = D3DFMT_UNKNOWN;  // the file's own pixel format
};

// Empty when a width × height image is within the limits; otherwise why not
// ("PNG is 20000x20: more than 16384 pixels on a side").
std::string CheckImageSize(std::int64_t width, std::int64_t height, std::string_view kind);

// Decodes a whole image file. Bad data is D3DXERR_INVALIDDATA with the reason "name: why" recorded;
// running out of memory is E_OUTOFMEMORY.
HRESULT DecodeImage(std::span<const BYTE> file, std::string_view name, RgbaImage* image);

}  // namespace d3dx
