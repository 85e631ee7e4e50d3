// The strict BMP check: every header field a decoder acts on is checked against the file's size and
// against the image, so that a hostile header can neither make the decoder allocate beyond the
// limits nor read or write outside the data.
#include "platform/d3dx8/bmp_check.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "platform/d3d8/d3d8constants.h"
#include "platform/d3dx8/image_decode.h"

namespace d3dx {
namespace {

constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiRle8 = 1;
constexpr DWORD kBiRle4 = 2;
constexpr DWORD kBiBitfields = 3;

constexpr std::size_t kFileHeaderSize = 14;

std::uint16_t U16(std::span<const BYTE> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t U32(std::span<const BYTE> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

bool Contiguous(DWORD mask) {
    const DWORD shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

std::string Hex(DWORD value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
    return text;
}

// Bit-field masks: red, green and blue present, each one run of bits, none sharing a bit with
// another, all inside the pixel.
std::string CheckMasks(DWORD red, DWORD green, DWORD blue, DWORD alpha, unsigned bits) {
    const DWORD inPixel = bits >= 32 ? 0xFFFFFFFFu : (DWORD{1} << bits) - 1;
    const DWORD masks[] = {red, green, blue, alpha};
    const char* names[] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        if (masks[i] == 0) {
            if (i == 3) continue;
            return std::string("BMP ") + names[i] + " mask is empty";
        }
        if (!Contiguous(masks[i])) {
            return std::string("BMP ") + names[i] + " mask " + Hex(masks[i]) +
                   " is not one run of bits";
        }
        if ((masks[i] & ~inPixel) != 0) {
            return std::string("BMP ") + names[i] + " mask " + Hex(masks[i]) + " lies outside " +
                   std::to_string(bits) + "-bit pixels";
        }
        for (int j = 0; j < i; ++j) {
            if ((masks[i] & masks[j]) != 0) {
                return std::string("BMP ") + names[j] + " and " + names[i] + " masks overlap";
            }
        }
    }
    return {};
}

std::string IndexOutsidePalette(unsigned index, unsigned colours) {
    return "BMP pixel uses colour " + std::to_string(index) + " of a palette of " +
           std::to_string(colours);
}

// Uncompressed 1-, 4- and 8-bit rows: every index must name a colour of the palette.
std::string CheckIndices(std::span<const BYTE> data, std::size_t stride, UINT width, UINT height,
                         unsigned bits, unsigned colours) {
    if (colours >= (1u << bits)) return {};
    for (UINT y = 0; y < height; ++y) {
        const BYTE* row = data.data() + std::size_t{y} * stride;
        for (UINT x = 0; x < width; ++x) {
            const std::size_t bit = std::size_t{x} * bits;
            const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= colours) return IndexOutsidePalette(index, colours);
        }
    }
    return {};
}

// Walks an RLE8 or RLE4 stream the way the decoder reads it (rows from the bottom, escapes 0 = end of
// line, 1 = end of bitmap, 2 = delta, 3..255 = absolute run padded to 16 bits) and refuses any run
// or move that leaves the image, any index outside the palette, and a stream that ends before its
// end-of-bitmap mark. Encoders pad odd rows with a pixel (ImageMagick writes 8 pixels for a 7-wide
// row), so a run may go on into the row's padding up to the next multiple of 4 pixels, where the
// decoder's 4-byte-aligned rows have room for it and the pixels are dropped.
std::string WalkRle(std::span<const BYTE> file, std::size_t pos, UINT imageWidth, UINT height,
                    bool rle8, unsigned colours) {
    const std::uint64_t width = (std::uint64_t{imageWidth} + 3) / 4 * 4;
    std::uint64_t x = 0, y = 0;
    const std::size_t size = file.size();
    auto indexOk = [&](unsigned index) { return index < colours; };
    while (true) {
        if (size - pos < 2) return "BMP RLE stream ends without an end-of-bitmap mark";
        const unsigned count = file[pos];
        const unsigned value = file[pos + 1];
        pos += 2;
        if (count > 0) {
            if (y >= height || x + count > width) return "BMP RLE run leaves the image";
            if (rle8) {
                if (!indexOk(value)) return IndexOutsidePalette(value, colours);
            } else {
                if (!indexOk(value >> 4)) return IndexOutsidePalette(value >> 4, colours);
                if (count > 1 && !indexOk(value & 0xF)) {
                    return IndexOutsidePalette(value & 0xF, colours);
                }
            }
            x += count;
            continue;
        }
        switch (value) {
            case 0:
                x = 0;
                if (++y > height) return "BMP RLE end of line leaves the image";
                break;
            case 1:
                return {};
            case 2: {
                if (size - pos < 2) return "BMP RLE stream ends without an end-of-bitmap mark";
                x += file[pos];
                y += file[pos + 1];
                pos += 2;
                if (x > width || y > height) return "BMP RLE delta leaves the image";
                break;
            }
            default: {
                const std::size_t bytes = rle8 ? value : (value + 1) / 2;
                const std::size_t padded = bytes + (bytes & 1);
                if (size - pos < padded) return "BMP RLE stream ends without an end-of-bitmap mark";
                if (y >= height || x + value > width) return "BMP RLE run leaves the image";
                for (unsigned i = 0; i < value; ++i) {
                    const BYTE byte = file[pos + (rle8 ? i : i / 2)];
                    const unsigned index = rle8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0xF);
                    if (!indexOk(index)) return IndexOutsidePalette(index, colours);
                }
                x += value;
                pos += padded;
                break;
            }
        }
    }
}

D3DFORMAT FileFormat(unsigned bits, DWORD green, DWORD alpha) {
    switch (bits) {
        case 16:
            if (green == 0x07E0) return D3DFMT_R5G6B5;
            return alpha != 0 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        case 24: return D3DFMT_R8G8B8;
        case 32: return alpha != 0 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        default: return kFormatP8;
    }
}

}  // namespace

std::string CheckBmp(std::span<const BYTE> file, BmpLayout* layout) {
    const std::size_t size = file.size();
    if (size < kFileHeaderSize + 4) return "file is too short for a BMP header";
    if (file[0] != 'B' || file[1] != 'M') return "not a BMP file";
    const std::uint32_t pixelOffset = U32(file, 10);
    const std::uint32_t headerSize = U32(file, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 108 && headerSize != 124) {
        return "BMP header size " + std::to_string(headerSize) +
               " is not one of 12, 40, 52, 56, 108, 124";
    }
    if (kFileHeaderSize + headerSize > size) return "BMP header runs past the end of the file";

    // The OS/2 (core) header has 16-bit sizes, always bottom-up, no compression, 3-byte palette
    // entries; the others share the 40-byte layout and extend it.
    const bool core = headerSize == 12;
    std::int64_t width, height;
    unsigned planes, bits;
    DWORD compression = kBiRgb, coloursUsed = 0;
    if (core) {
        width = U16(file, 18);
        height = U16(file, 20);
        planes = U16(file, 22);
        bits = U16(file, 24);
    } else {
        width = static_cast<std::int32_t>(U32(file, 18));
        height = static_cast<std::int32_t>(U32(file, 22));
        planes = U16(file, 26);
        bits = U16(file, 28);
        compression = U32(file, 30);
        coloursUsed = U32(file, 46);
    }
    if (planes != 1) return "BMP plane count " + std::to_string(planes) + " is not 1";
    if (width <= 0 || height == 0) {
        return "BMP has a zero or negative size (" + std::to_string(width) + "x" +
               std::to_string(height) + ")";
    }
    const bool topDown = height < 0;
    height = std::llabs(height);
    if (std::string why = CheckImageSize(width, height, "BMP"); !why.empty()) return why;

    const bool bitsKnown = core ? (bits == 1 || bits == 4 || bits == 8 || bits == 24)
                                : (bits == 1 || bits == 4 || bits == 8 || bits == 16 ||
                                   bits == 24 || bits == 32);
    if (!bitsKnown) {
        return "BMP bit count " + std::to_string(bits) +
               (core ? " is not 1, 4, 8 or 24" : " is not 1, 4, 8, 16, 24 or 32");
    }
    if (compression > kBiBitfields) {
        return "BMP compression " + std::to_string(compression) + " is not one we read";
    }
    const bool rle = compression == kBiRle8 || compression == kBiRle4;
    if ((compression == kBiRle8 && bits != 8) || (compression == kBiRle4 && bits != 4) ||
        (compression == kBiBitfields && bits != 16 && bits != 32)) {
        return "BMP compression " + std::to_string(compression) + " does not go with " +
               std::to_string(bits) + " bits per pixel";
    }
    if (rle && topDown) return "BMP with top-down rows cannot be RLE-compressed";

    // Bit fields sit in the header from the 52-byte one on, and right after the 40-byte one.
    std::size_t tablesEnd = kFileHeaderSize + headerSize;
    DWORD green = 0x03E0, alpha = 0;
    if (compression == kBiBitfields) {
        const std::size_t at = kFileHeaderSize + 40;
        if (headerSize == 40) tablesEnd += 12;
        if (tablesEnd > size) return "BMP bit-field masks run past the end of the file";
        if (pixelOffset < tablesEnd) return "BMP bit-field masks run into the pixel data";
        green = U32(file, at + 4);
        alpha = headerSize >= 56 ? U32(file, at + 12) : 0;
        if (std::string why = CheckMasks(U32(file, at), green, U32(file, at + 8), alpha, bits);
            !why.empty()) {
            return why;
        }
    }

    // The palette follows the header (and the masks); an 8-bit-or-less file names its colour count
    // or, with 0, has all 2^bits.
    unsigned colours = 0;
    if (bits <= 8) {
        const std::uint64_t most = 1u << bits;
        if (coloursUsed > most) {
            return "BMP palette of " + std::to_string(coloursUsed) + " colours is too big for " +
                   std::to_string(bits) + " bits per pixel";
        }
        colours = coloursUsed == 0 ? static_cast<unsigned>(most) : coloursUsed;
        tablesEnd += std::size_t{colours} * (core ? 3 : 4);
    }
    if (tablesEnd > size) return "BMP palette runs past the end of the file";
    if (pixelOffset > size) return "BMP pixel data starts past the end of the file";
    if (pixelOffset < tablesEnd) {
        return "BMP pixel data starts inside its header or palette";
    }

    const auto w = static_cast<UINT>(width);
    const auto h = static_cast<UINT>(height);
    if (rle) {
        if (std::string why = WalkRle(file, pixelOffset, w, h, compression == kBiRle8, colours);
            !why.empty()) {
            return why;
        }
    } else {
        const std::uint64_t stride = (std::uint64_t{w} * bits + 31) / 32 * 4;
        if (stride * h > size - pixelOffset) return "BMP pixel data runs past the end of the file";
        if (bits <= 8) {
            if (std::string why = CheckIndices(file.subspan(pixelOffset), stride, w, h, bits, colours);
                !why.empty()) {
                return why;
            }
        }
    }
    *layout = {w, h, FileFormat(bits, green, alpha)};
    return {};
}

}  // namespace d3dx
