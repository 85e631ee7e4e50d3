// The BMP decoder. The headers are read into one layout record and checked whole (sizes against the
// limits, tables and pixel data against the file, masks against the pixel), and only then are the
// pixels decoded, with every palette index and every RLE run and move checked as it is read, so that
// a hostile header can neither make the decoder allocate beyond the limits nor read or write outside
// the data.
#include "platform/d3dx8/bmp_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/records/d3d8constants.h"
#include "platform/d3dx8/image_decode.h"

namespace d3dx {
namespace {

constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiRle8 = 1;
constexpr DWORD kBiRle4 = 2;
constexpr DWORD kBiBitfields = 3;  // OS/2 2.x: Huffman 1D, at 1 bit per pixel
constexpr DWORD kBiJpeg = 4;       // OS/2 2.x: RLE24, at 24 bits per pixel
constexpr DWORD kBiPng = 5;
constexpr DWORD kBiAlphaBitfields = 6;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
// The bit-field masks sit at this offset of the info header: inside it from the 52-byte header on,
// right after it when the header is shorter.
constexpr std::size_t kMasksAt = kFileHeaderSize + 40;

enum class Coding { Rgb, Masks, Rle8, Rle4, Rle24, Jpeg, Png };

std::uint16_t U16(const BYTE* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }

std::uint32_t U32(const BYTE* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

std::string Hex(DWORD value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
    return text;
}

bool Contiguous(DWORD mask) {
    const DWORD shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// One channel of a packed pixel: where its bits sit, and each of its values widened to 8 bits as
// round(v·255 / (2^n − 1)), so that a channel's full value is 255 and its steps are evenly spread
// (shifting left would leave a 5-bit white at 248). Channels of up to 16 bits have a table.
class Channel {
public:
    Channel() = default;
    explicit Channel(DWORD mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = static_cast<unsigned>(std::countr_zero(mask));
        top_ = std::uint64_t{mask >> shift_};
        if (top_ <= 0xFFFF) {
            table_.resize(top_ + 1);
            for (std::uint64_t v = 0; v <= top_; ++v) table_[v] = Widen(v);
        }
    }
    bool present() const { return mask_ != 0; }
    BYTE operator()(std::uint32_t pixel) const {
        const std::uint64_t v = (pixel & mask_) >> shift_;
        return table_.empty() ? Widen(v) : table_[v];
    }

private:
    // The exact quotient never lies on a half: 510·v is even and 2^n − 1 odd.
    BYTE Widen(std::uint64_t v) const { return static_cast<BYTE>((510 * v + top_) / (2 * top_)); }

    DWORD mask_ = 0;
    unsigned shift_ = 0;
    std::uint64_t top_ = 1;
    std::vector<BYTE> table_;
};

// A pixel as R, G, B, A bytes in memory order.
void Put(BYTE* at, std::uint32_t rgba) { std::memcpy(at, &rgba, 4); }

std::uint32_t Rgba(BYTE r, BYTE g, BYTE b, BYTE a) {
    const BYTE bytes[4] = {r, g, b, a};
    std::uint32_t rgba;
    std::memcpy(&rgba, bytes, 4);
    return rgba;
}

// What the headers say, once checked.
struct Layout {
    UINT width = 0;
    UINT height = 0;
    bool topDown = false;
    unsigned bits = 0;
    Coding coding = Coding::Rgb;
    DWORD compression = kBiRgb;
    std::uint32_t pixelOffset = 0;
    DWORD masks[4] = {};              // red, green, blue, alpha
    bool alphaUnlessAllZero = false;  // 32-bit BI_RGB: the fourth byte, where any is non-zero
    std::array<std::uint32_t, 256> palette{};  // as Rgba()
    unsigned colours = 0;                      // entries of the palette that the file holds
};

std::string CheckMasks(const DWORD masks[4], unsigned bits) {
    const DWORD inPixel = bits >= 32 ? 0xFFFFFFFFu : (DWORD{1} << bits) - 1;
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

bool StartsWith(std::span<const BYTE> file, std::size_t at, std::initializer_list<BYTE> bytes) {
    if (at > file.size() || file.size() - at < bytes.size()) return false;
    return std::equal(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

bool HoldsJpeg(std::span<const BYTE> file, std::size_t at) {
    return StartsWith(file, at, {0xFF, 0xD8, 0xFF});
}

bool HoldsPng(std::span<const BYTE> file, std::size_t at) {
    return StartsWith(file, at, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
}

// Which decoding a compression asks for at a bit count. OS/2 2.x reuses 3 and 4 for Huffman 1D
// (at 1 bit) and RLE24 (at 24 bits), which Windows uses for bit fields (at 16 and 32 bits) and JPEG
// (at any count); a 40-byte header may be either, so compression 4 is JPEG when the data is one.
std::string ChooseCoding(std::span<const BYTE> file, DWORD compression, unsigned bits,
                         std::uint32_t pixelOffset, Coding* coding) {
    auto mismatch = [&] {
        return "BMP compression " + std::to_string(compression) + " does not go with " +
               std::to_string(bits) + " bits per pixel";
    };
    switch (compression) {
        case kBiRgb: *coding = Coding::Rgb; return {};
        case kBiRle8:
            *coding = Coding::Rle8;
            return bits == 8 ? std::string() : mismatch();
        case kBiRle4:
            *coding = Coding::Rle4;
            return bits == 4 ? std::string() : mismatch();
        case kBiBitfields:
            if (bits == 1) {
                return "BMP compression 3 at 1 bit per pixel (Huffman 1D) is not one we read";
            }
            [[fallthrough]];
        case kBiAlphaBitfields:
            *coding = Coding::Masks;
            return bits == 16 || bits == 32 ? std::string() : mismatch();
        case kBiJpeg:
            if (HoldsJpeg(file, pixelOffset)) {
                *coding = Coding::Jpeg;
                return {};
            }
            *coding = Coding::Rle24;
            return bits == 24 ? std::string() : "BMP compression 4 holds no JPEG data";
        case kBiPng:
            *coding = Coding::Png;
            return HoldsPng(file, pixelOffset) ? std::string()
                                               : "BMP compression 5 holds no PNG data";
        default: return "BMP compression " + std::to_string(compression) + " is not one we read";
    }
}

D3DFORMAT FileFormat(const Layout& layout) {
    switch (layout.bits) {
        case 16:
            if (layout.masks[0] == 0xF800 && layout.masks[1] == 0x07E0 &&
                layout.masks[2] == 0x001F) {
                return D3DFMT_R5G6B5;
            }
            return layout.masks[3] != 0 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        case 24: return D3DFMT_R8G8B8;
        case 32: return layout.masks[3] != 0 && !layout.alphaUnlessAllZero ? D3DFMT_A8R8G8B8
                                                                           : D3DFMT_X8R8G8B8;
        case 64: return D3DFMT_A8R8G8B8;
        default: return kFormatP8;
    }
}

// The headers, read and checked. Fields past an OS/2 2.x header's own size are zero, as that header
// may stop after any field.
std::string ReadLayout(std::span<const BYTE> file, Layout* layout) {
    const std::size_t size = file.size();
    if (size < kFileHeaderSize + 4) return "file is too short for a BMP header";
    if (file[0] != 'B' || file[1] != 'M') return "not a BMP file";
    const std::uint32_t pixelOffset = U32(&file[10]);
    const std::uint32_t headerSize = U32(&file[14]);
    if (headerSize != kCoreHeaderSize && (headerSize < 16 || headerSize > 64) &&
        headerSize != 108 && headerSize != 124) {
        return "BMP header size " + std::to_string(headerSize) +
               " is not one of 12, 16 to 64, 108, 124";
    }
    if (kFileHeaderSize + headerSize > size) return "BMP header runs past the end of the file";
    BYTE info[124] = {};
    std::memcpy(info, &file[kFileHeaderSize], headerSize);

    // The OS/2 1.x (core) header has 16-bit sizes, no compression and 3-byte palette entries.
    const bool core = headerSize == kCoreHeaderSize;
    std::int64_t width, height;
    unsigned planes, bits;
    DWORD compression = kBiRgb, coloursUsed = 0;
    if (core) {
        width = U16(info + 4);
        height = U16(info + 6);
        planes = U16(info + 8);
        bits = U16(info + 10);
    } else {
        width = static_cast<std::int32_t>(U32(info + 4));
        height = static_cast<std::int32_t>(U32(info + 8));
        planes = U16(info + 12);
        bits = U16(info + 14);
        compression = U32(info + 16);
        coloursUsed = U32(info + 32);
    }
    if (planes != 1) return "BMP plane count " + std::to_string(planes) + " is not 1";
    if (width <= 0 || height == 0) {
        return "BMP has a zero or negative size (" + std::to_string(width) + "x" +
               std::to_string(height) + ")";
    }
    const bool topDown = height < 0;
    height = std::llabs(height);
    if (std::string why = CheckImageSize(width, height, "BMP"); !why.empty()) return why;

    Coding coding = Coding::Rgb;
    if (std::string why = ChooseCoding(file, compression, bits, pixelOffset, &coding);
        !why.empty()) {
        return why;
    }
    const bool embedded = coding == Coding::Jpeg || coding == Coding::Png;
    const bool bitsKnown = core ? (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24)
                                : (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                                   bits == 24 || bits == 32 || bits == 64);
    if (!embedded && !bitsKnown) {
        return "BMP bit count " + std::to_string(bits) +
               (core ? " is not 1, 2, 4, 8 or 24" : " is not 1, 2, 4, 8, 16, 24, 32 or 64");
    }
    const bool rle = coding == Coding::Rle8 || coding == Coding::Rle4 || coding == Coding::Rle24;
    if (rle && topDown) return "BMP with top-down rows cannot be RLE-compressed";

    *layout = {};
    layout->width = static_cast<UINT>(width);
    layout->height = static_cast<UINT>(height);
    layout->topDown = topDown;
    layout->bits = bits;
    layout->coding = coding;
    layout->compression = compression;
    layout->pixelOffset = pixelOffset;

    std::size_t tablesEnd = kFileHeaderSize + headerSize;
    if (coding == Coding::Masks) {
        // Three masks, or four with ALPHABITFIELDS or a header that has room for the alpha mask.
        const std::size_t count = compression == kBiAlphaBitfields || headerSize >= 56 ? 4 : 3;
        const std::size_t masksEnd = kMasksAt + 4 * count;
        if (masksEnd > tablesEnd) {
            if (masksEnd > size) return "BMP bit-field masks run past the end of the file";
            if (pixelOffset < masksEnd) return "BMP bit-field masks run into the pixel data";
            tablesEnd = masksEnd;
        }
        for (std::size_t i = 0; i < count; ++i) layout->masks[i] = U32(&file[kMasksAt + 4 * i]);
        if (std::string why = CheckMasks(layout->masks, bits); !why.empty()) return why;
    } else if (bits == 16) {
        layout->masks[0] = 0x7C00;
        layout->masks[1] = 0x03E0;
        layout->masks[2] = 0x001F;
    } else if (bits == 32) {
        // The fourth byte of a BI_RGB pixel is reserved; encoders that store alpha there are read
        // as such unless every pixel leaves it 0.
        layout->masks[0] = 0x00FF0000;
        layout->masks[1] = 0x0000FF00;
        layout->masks[2] = 0x000000FF;
        layout->masks[3] = 0xFF000000;
        layout->alphaUnlessAllZero = true;
    }

    // The palette follows the header and any masks. An 8-bit-or-less file names its colour count
    // (or has all 2^bits); entries past 2^bits are never used. The palette may stop short where
    // the pixel data begins: OS/2 1.x files name no count and end it there.
    if (!embedded && bits <= 8) {
        const std::size_t entry = core ? 3 : 4;
        const std::uint64_t most = std::uint64_t{1} << bits;
        const std::uint64_t named = coloursUsed == 0 || core ? most : coloursUsed;
        std::uint64_t colours = std::min(named, most);
        if (pixelOffset >= tablesEnd && pixelOffset < tablesEnd + colours * entry) {
            colours = (pixelOffset - tablesEnd) / entry;
        }
        if (tablesEnd + colours * entry > size) return "BMP palette runs past the end of the file";
        if (colours == 0 && pixelOffset >= tablesEnd) {
            return "BMP of " + std::to_string(bits) + " bits per pixel has no palette";
        }
        for (std::size_t i = 0; i < colours; ++i) {
            const BYTE* bgr = &file[tablesEnd + i * entry];
            layout->palette[i] = Rgba(bgr[2], bgr[1], bgr[0], 0xFF);
        }
        layout->colours = static_cast<unsigned>(colours);
        tablesEnd += colours * entry;
    }
    if (pixelOffset > size) return "BMP pixel data starts past the end of the file";
    if (pixelOffset < tablesEnd) return "BMP pixel data starts inside its header or palette";
    if (!rle && !embedded) {
        const std::uint64_t stride = (std::uint64_t{layout->width} * bits + 31) / 32 * 4;
        if (stride * layout->height > size - pixelOffset) {
            return "BMP pixel data runs past the end of the file";
        }
    }
    return {};
}

// Where a row of the file lands in the top-down image.
BYTE* OutRow(const Layout& layout, std::vector<BYTE>& pixels, std::size_t fileRow) {
    const std::size_t row = layout.topDown ? fileRow : layout.height - 1 - fileRow;
    return pixels.data() + row * layout.width * 4;
}

std::string DecodeIndexed(std::span<const BYTE> data, std::size_t stride, const Layout& layout,
                          std::vector<BYTE>& pixels) {
    const unsigned bits = layout.bits;
    const unsigned valueMask = (1u << bits) - 1;
    const std::array<std::uint32_t, 256>& palette = layout.palette;
    for (std::size_t y = 0; y < layout.height; ++y) {
        const BYTE* row = data.data() + y * stride;
        BYTE* out = OutRow(layout, pixels, y);
        for (std::size_t x = 0; x < layout.width; ++x) {
            const std::size_t bit = x * bits;
            const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & valueMask;
            if (index >= layout.colours) return IndexOutsidePalette(index, layout.colours);
            Put(out + 4 * x, palette[index]);
        }
    }
    return {};
}

void Decode24(std::span<const BYTE> data, std::size_t stride, const Layout& layout,
              std::vector<BYTE>& pixels) {
    for (std::size_t y = 0; y < layout.height; ++y) {
        const BYTE* bgr = data.data() + y * stride;
        BYTE* out = OutRow(layout, pixels, y);
        for (std::size_t x = 0; x < layout.width; ++x, bgr += 3, out += 4) {
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            out[3] = 0xFF;
        }
    }
}

void DecodeMasked(std::span<const BYTE> data, std::size_t stride, const Layout& layout,
                  std::vector<BYTE>& pixels) {
    const Channel red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]),
        alpha(layout.masks[3]);
    const std::size_t bytes = layout.bits / 8;
    bool anyAlpha = false;
    for (std::size_t y = 0; y < layout.height; ++y) {
        const BYTE* in = data.data() + y * stride;
        BYTE* out = OutRow(layout, pixels, y);
        for (std::size_t x = 0; x < layout.width; ++x, in += bytes, out += 4) {
            const std::uint32_t pixel = bytes == 2 ? U16(in) : U32(in);
            out[0] = red(pixel);
            out[1] = green(pixel);
            out[2] = blue(pixel);
            out[3] = alpha.present() ? alpha(pixel) : 0xFF;
            anyAlpha |= out[3] != 0;
        }
    }
    if (layout.alphaUnlessAllZero && !anyAlpha) {
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    }
}

// 64-bit pixels: B, G, R, A as signed 2.13 fixed point (8192 is 1.0), colours in linear light.
// Each is clamped to [0, 1]; the colours go through the sRGB transfer function, alpha stays linear.
struct Wide64Tables {
    std::vector<BYTE> colour = std::vector<BYTE>(65536);
    std::vector<BYTE> alpha = std::vector<BYTE>(65536);
    Wide64Tables() {
        for (unsigned raw = 0; raw < 65536; ++raw) {
            const double v = std::clamp(static_cast<std::int16_t>(raw) / 8192.0, 0.0, 1.0);
            const double srgb = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            colour[raw] = static_cast<BYTE>(std::lround(std::clamp(srgb, 0.0, 1.0) * 255));
            alpha[raw] = static_cast<BYTE>(std::lround(v * 255));
        }
    }
};

void Decode64(std::span<const BYTE> data, std::size_t stride, const Layout& layout,
              std::vector<BYTE>& pixels) {
    static const Wide64Tables tables;
    for (std::size_t y = 0; y < layout.height; ++y) {
        const BYTE* in = data.data() + y * stride;
        BYTE* out = OutRow(layout, pixels, y);
        for (std::size_t x = 0; x < layout.width; ++x, in += 8, out += 4) {
            out[0] = tables.colour[U16(in + 4)];
            out[1] = tables.colour[U16(in + 2)];
            out[2] = tables.colour[U16(in)];
            out[3] = tables.alpha[U16(in + 6)];
        }
    }
}

// RLE8, RLE4 and RLE24: rows from the bottom; a run is a count and one colour (an index, two
// alternating 4-bit indices, or B, G, R); the escapes after a 0 count are 0 = end of line, 1 = end
// of bitmap, 2 = a move right and up, 3..255 = that many pixels stored as they are, padded to 16
// bits. Pixels a move skips keep colour 0 of the palette (black in RLE24). Any run or move that
// leaves the image, any index outside the palette, and a stream that ends before its end-of-bitmap
// mark are refused. Encoders pad odd rows with a pixel (ImageMagick writes 8 pixels for a 7-wide
// row), so a run may go on into the row's padding up to the next multiple of 4 pixels, where its
// pixels are dropped.
std::string DecodeRle(std::span<const BYTE> file, const Layout& layout, std::vector<BYTE>& pixels) {
    const bool rle8 = layout.coding == Coding::Rle8;
    const bool rle24 = layout.coding == Coding::Rle24;
    const std::uint64_t padded = (std::uint64_t{layout.width} + 3) / 4 * 4;
    const std::uint64_t height = layout.height;
    const std::size_t size = file.size();
    const unsigned colours = layout.colours;
    const std::uint32_t background = rle24 ? Rgba(0, 0, 0, 0xFF) : layout.palette[0];
    for (std::size_t i = 0; i < pixels.size(); i += 4) Put(&pixels[i], background);

    std::uint64_t x = 0, y = 0;
    auto put = [&](std::uint32_t rgba) {
        if (x < layout.width) Put(OutRow(layout, pixels, y) + 4 * x, rgba);
        ++x;
    };
    const char* const unended = "BMP RLE stream ends without an end-of-bitmap mark";
    std::size_t pos = layout.pixelOffset;
    while (true) {
        if (size - pos < 2) return unended;
        const unsigned count = file[pos];
        if (count > 0) {
            if (rle24 && size - pos < 4) return unended;
            if (y >= height || x + count > padded) return "BMP RLE run leaves the image";
            if (rle24) {
                const std::uint32_t rgba = Rgba(file[pos + 3], file[pos + 2], file[pos + 1], 0xFF);
                for (unsigned i = 0; i < count; ++i) put(rgba);
                pos += 4;
                continue;
            }
            const unsigned value = file[pos + 1];
            const unsigned first = rle8 ? value : value >> 4;
            const unsigned second = rle8 ? value : value & 0xF;
            if (first >= colours) return IndexOutsidePalette(first, colours);
            if (count > 1 && second >= colours) return IndexOutsidePalette(second, colours);
            for (unsigned i = 0; i < count; ++i) put(layout.palette[i % 2 == 0 ? first : second]);
            pos += 2;
            continue;
        }
        const unsigned escape = file[pos + 1];
        pos += 2;
        switch (escape) {
            case 0:
                x = 0;
                if (++y > height) return "BMP RLE end of line leaves the image";
                break;
            case 1:
                return {};
            case 2:
                if (size - pos < 2) return unended;
                x += file[pos];
                y += file[pos + 1];
                pos += 2;
                if (x > padded || y > height) return "BMP RLE delta leaves the image";
                break;
            default: {
                const std::size_t bytes = rle24  ? 3 * std::size_t{escape}
                                          : rle8 ? escape
                                                 : (escape + 1) / 2;
                const std::size_t stored = bytes + (bytes & 1);
                if (size - pos < stored) return unended;
                if (y >= height || x + escape > padded) return "BMP RLE run leaves the image";
                const BYTE* run = &file[pos];
                for (unsigned i = 0; i < escape; ++i) {
                    if (rle24) {
                        put(Rgba(run[3 * i + 2], run[3 * i + 1], run[3 * i], 0xFF));
                        continue;
                    }
                    const unsigned index =
                        rle8 ? run[i] : (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0xF);
                    if (index >= colours) return IndexOutsidePalette(index, colours);
                    put(layout.palette[index]);
                }
                pos += stored;
                break;
            }
        }
    }
}

}  // namespace

std::string DecodeBmp(std::span<const BYTE> file, BmpImage* image) {
    Layout layout;
    if (std::string why = ReadLayout(file, &layout); !why.empty()) return why;
    image->width = layout.width;
    image->height = layout.height;
    image->pixels.clear();
    image->embedded = {};
    if (layout.coding == Coding::Jpeg || layout.coding == Coding::Png) {
        image->embedded = file.subspan(layout.pixelOffset);
        image->embeddedPng = layout.coding == Coding::Png;
        return {};
    }
    image->format = FileFormat(layout);

    std::vector<BYTE> pixels(std::size_t{layout.width} * layout.height * 4);
    const std::span<const BYTE> data = file.subspan(layout.pixelOffset);
    const std::size_t stride = (std::size_t{layout.width} * layout.bits + 31) / 32 * 4;
    std::string why;
    switch (layout.coding) {
        case Coding::Rle8:
        case Coding::Rle4:
        case Coding::Rle24: why = DecodeRle(file, layout, pixels); break;
        case Coding::Rgb:
        case Coding::Masks:
            if (layout.bits <= 8) {
                why = DecodeIndexed(data, stride, layout, pixels);
            } else if (layout.bits == 24) {
                Decode24(data, stride, layout, pixels);
            } else if (layout.bits == 64) {
                Decode64(data, stride, layout, pixels);
            } else {
                DecodeMasked(data, stride, layout, pixels);
            }
            break;
        case Coding::Jpeg:
        case Coding::Png: break;
    }
    if (!why.empty()) return why;
    image->pixels = std::move(pixels);
    return {};
}

}  // namespace d3dx
