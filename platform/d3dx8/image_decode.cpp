// Image decoding: the file's kind is told by its first bytes. BMP has the project's own decoder
// (bmp_decode.h); PNG, JPEG and TGA, and the JPEG or PNG a BMP may carry, go through stb_image,
// each checked here before the decoder runs, because stb_image believes what a header claims: it
// fills a truncated JPEG or TGA with zeros and calls it a success, and sizes buffers from lengths
// it has not yet read.
#include "platform/d3dx8/image_decode.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/d3dx8/bmp_decode.h"

namespace {

// stb_image's allocations are bounded: it sizes some buffers from what the file claims (a PNG
// chunk's length, an inflated stream that keeps growing) before it has the data. Its largest
// legitimate block is a 16-bit RGBA image at the pixel limit, 8 bytes a pixel plus a filter byte a
// row; anything bigger is refused and the decoder fails with "outofmem".
constexpr std::size_t kMaxDecoderBlock = static_cast<std::size_t>(d3dx::kMaxImagePixels) * 8 +
                                         static_cast<std::size_t>(d3dx::kMaxImageSide) * 2;
thread_local bool decoderBlockRefused = false;

void* DecoderMalloc(std::size_t size) {
    if (size > kMaxDecoderBlock) {
        decoderBlockRefused = true;
        return nullptr;
    }
    return std::malloc(size);
}

void* DecoderRealloc(void* block, std::size_t size) {
    if (size > kMaxDecoderBlock) {
        decoderBlockRefused = true;
        return nullptr;
    }
    return std::realloc(block, size);
}

}  // namespace

#define STBI_MALLOC(size) DecoderMalloc(size)
#define STBI_REALLOC(block, size) DecoderRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace d3dx {
namespace {

enum class FileKind { Bmp, Png, Jpeg, Tga, Unknown };

FileKind KindOf(std::span<const BYTE> file) {
    static const BYTE png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return FileKind::Bmp;
    if (file.size() >= 8 && std::memcmp(file.data(), png, 8) == 0) return FileKind::Png;
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) {
        return FileKind::Jpeg;
    }
    // TGA has no signature: its header is told apart by the image type and pixel depth.
    if (file.size() >= 18) {
        const BYTE type = file[2], depth = file[16], mapType = file[1];
        const bool typeKnown = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 ||
                               type == 11;
        const bool depthKnown = depth == 8 || depth == 15 || depth == 16 || depth == 24 ||
                                depth == 32;
        if (typeKnown && depthKnown && mapType <= 1) return FileKind::Tga;
    }
    return FileKind::Unknown;
}

HRESULT Refuse(std::string_view name, const std::string& why) {
    std::string reason(name);
    reason += ": ";
    reason += why;
    return platform::Fail(D3DXERR_INVALIDDATA, std::move(reason));
}

std::uint32_t BigEndian32(const BYTE* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// A PNG's size comes from its IHDR chunk, checked against the limits before the decoder sees it:
// the decoder's own header pass refuses images over 2^30 bytes with a reason of its own. A width or
// height of 0 is no PNG at all, and is left to the decoder to refuse.
std::string CheckPngSize(std::span<const BYTE> file, std::string_view kind) {
    if (file.size() < 8 + 8 + 13 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) return {};
    const std::uint32_t width = BigEndian32(file.data() + 16);
    const std::uint32_t height = BigEndian32(file.data() + 20);
    if (width == 0 || height == 0) return {};
    return CheckImageSize(width, height, kind);
}

// A PNG's chunks must stay inside the file up to its IEND chunk (the decoder sizes its buffer from a
// chunk's claimed length before reading it).
std::string CheckPng(std::span<const BYTE> file, std::string_view kind) {
    if (std::string why = CheckPngSize(file, kind); !why.empty()) return why;
    std::size_t pos = 8;
    const std::size_t size = file.size();
    while (true) {
        if (size - pos < 12) return "PNG data ends before its IEND chunk";
        const std::size_t length = BigEndian32(file.data() + pos);
        if (length > size - pos - 12) return "PNG chunk runs past the end of the file";
        if (std::memcmp(file.data() + pos + 4, "IEND", 4) == 0) return {};
        pos += 12 + length;
    }
}

// Which Huffman tables the segments so far have defined: [class (0 DC, 1 AC)][number].
using HuffmanTablesDefined = bool[2][4];

// A DHT segment: tables of a class/id byte, 16 code counts and their symbols. stb_image 2.27 writes
// past its tables when the counts add up to more than 256, so they are checked here first.
std::string CheckHuffmanTables(std::span<const BYTE> segment, HuffmanTablesDefined& defined) {
    std::size_t pos = 0;
    while (pos < segment.size()) {
        if (segment.size() - pos < 17) return "JPEG Huffman table runs past its segment";
        if ((segment[pos] >> 4) > 1 || (segment[pos] & 0xF) > 3) {
            return "JPEG Huffman table has a bad class or number";
        }
        defined[segment[pos] >> 4][segment[pos] & 0xF] = true;
        std::size_t codes = 0;
        for (int i = 1; i <= 16; ++i) codes += segment[pos + i];
        if (codes > 256) return "JPEG Huffman table holds more than 256 codes";
        pos += 17;
        if (segment.size() - pos < codes) return "JPEG Huffman table runs past its segment";
        pos += codes;
    }
    return {};
}

// An SOS segment's components name the Huffman tables the scan decodes with; stb_image 2.27 takes a
// table that was never defined as it finds it in uninitialised memory and indexes far outside its
// arrays with it. A sequential scan uses a DC and an AC table; a progressive one its DC table in the
// first DC scan only, and its AC table in AC scans.
std::string CheckScanTables(std::span<const BYTE> segment, bool progressive,
                            const HuffmanTablesDefined& defined) {
    if (segment.empty()) return "JPEG scan header runs past its segment";
    const std::size_t components = segment[0];
    if (segment.size() < 1 + 2 * components + 3) return "JPEG scan header runs past its segment";
    const BYTE start = segment[1 + 2 * components];
    const BYTE end = segment[2 + 2 * components];
    const BYTE successiveHigh = segment[3 + 2 * components] >> 4;
    const bool usesDc = !progressive || (start == 0 && successiveHigh == 0);
    const bool usesAc = !progressive || end > 0;
    for (std::size_t i = 0; i < components; ++i) {
        const unsigned dc = segment[2 + 2 * i] >> 4, ac = segment[2 + 2 * i] & 0xF;
        if (dc > 3 || ac > 3) continue;  // the decoder refuses these itself
        if (usesDc && !defined[0][dc]) {
            return "JPEG scan uses DC Huffman table " + std::to_string(dc) + ", which is not defined";
        }
        if (usesAc && !defined[1][ac]) {
            return "JPEG scan uses AC Huffman table " + std::to_string(ac) + ", which is not defined";
        }
    }
    return {};
}

// A JPEG must be whole: its marker segments stay inside the file, its scans decode with tables it
// has defined, and the scans are followed by the end-of-image marker. (Inside entropy-coded data a
// 0xFF byte is followed by 0x00 or a restart marker; anything else is the next marker.)
std::string CheckJpeg(std::span<const BYTE> file) {
    std::size_t pos = 2;
    const std::size_t size = file.size();
    HuffmanTablesDefined defined = {};
    bool progressive = false;
    while (true) {
        if (pos >= size) return "JPEG data ends before its end-of-image marker";
        if (file[pos] != 0xFF) return "JPEG marker expected at byte " + std::to_string(pos);
        while (pos < size && file[pos] == 0xFF) ++pos;
        if (pos >= size) return "JPEG data ends before its end-of-image marker";
        const BYTE marker = file[pos++];
        if (marker == 0xD9) return {};
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (size - pos < 2) return "JPEG segment runs past the end of the file";
        const std::size_t length = std::size_t{file[pos]} << 8 | file[pos + 1];
        if (length < 2 || length > size - pos) return "JPEG segment runs past the end of the file";
        const std::span<const BYTE> segment = file.subspan(pos + 2, length - 2);
        if (marker == 0xC4) {
            if (std::string why = CheckHuffmanTables(segment, defined); !why.empty()) return why;
        }
        if (marker == 0xC2) progressive = true;
        if (marker == 0xDA) {
            if (std::string why = CheckScanTables(segment, progressive, defined); !why.empty()) {
                return why;
            }
        }
        pos += length;
        if (marker != 0xDA) continue;
        while (true) {
            if (size - pos < 2) return "JPEG data ends before its end-of-image marker";
            if (file[pos] == 0xFF) {
                const BYTE next = file[pos + 1];
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
                pos += next == 0xFF ? 1 : 2;
            } else {
                ++pos;
            }
        }
    }
}

// A TGA must hold every pixel its header promises: uncompressed, width × height pixels after the
// header, id and colour map; run-length coded, packets that cover the image inside the file.
std::string CheckTga(std::span<const BYTE> file, std::uint64_t width, std::uint64_t height) {
    const std::size_t size = file.size();
    const unsigned type = file[2];
    const std::uint64_t mapEntries = file[1] == 1 ? (file[5] | file[6] << 8) : 0;
    const std::uint64_t mapBytes = mapEntries * ((file[7] + 7u) / 8);
    const std::uint64_t pixelBytes = (file[16] + 7u) / 8;
    std::uint64_t pos = 18 + std::uint64_t{file[0]} + mapBytes;
    if (pos > size) return "TGA colour map runs past the end of the file";
    if ((type == 1 || type == 9) && mapEntries == 0) return "TGA colour-mapped image has no map";
    const std::uint64_t pixels = width * height;
    if (type < 8) {
        if (pixels * pixelBytes > size - pos) return "TGA pixel data runs past the end of the file";
        return {};
    }
    for (std::uint64_t done = 0; done < pixels;) {
        if (pos >= size) return "TGA pixel data runs past the end of the file";
        const BYTE packet = file[pos++];
        const std::uint64_t count = (packet & 0x7Fu) + 1;
        const std::uint64_t bytes = (packet & 0x80) ? pixelBytes : count * pixelBytes;
        if (bytes > size - pos) return "TGA pixel data runs past the end of the file";
        pos += bytes;
        done += count;
    }
    return {};
}

D3DFORMAT StbFormat(int components) {
    switch (components) {
        case 1: return kFormatL8;
        case 2: return kFormatA8L8;
        case 3: return D3DFMT_R8G8B8;
        default: return D3DFMT_A8R8G8B8;
    }
}

const char* KindName(FileKind kind) {
    return kind == FileKind::Png ? "PNG" : kind == FileKind::Jpeg ? "JPEG" : "TGA";
}

// kindName is how the reasons call the data ("PNG", or "BMP's embedded PNG").
HRESULT DecodeWithStb(std::span<const BYTE> file, FileKind kind, std::string_view kindName,
                      std::string_view name, RgbaImage* image) {
    const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
    const int length = static_cast<int>(file.size());
    // The structure is checked before stb_image reads any of it (its header pass already builds
    // the Huffman tables).
    std::string why;
    if (kind == FileKind::Png) why = CheckPng(file, kindName);
    if (kind == FileKind::Jpeg) why = CheckJpeg(file);
    if (kind == FileKind::Tga) why = CheckTga(file, file[12] | file[13] << 8, file[14] | file[15] << 8);
    if (!why.empty()) return Refuse(name, why);

    int width = 0, height = 0, components = 0;
    if (stbi_info_from_memory(data, length, &width, &height, &components) == 0) {
        return Refuse(name, std::string(kindName) + " header is unreadable (" +
                                stbi_failure_reason() + ")");
    }
    if (std::string why = CheckImageSize(width, height, kindName); !why.empty()) {
        return Refuse(name, why);
    }
    int w = 0, h = 0, c = 0;
    decoderBlockRefused = false;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, length, &w, &h, &c, 4), stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        if (decoderBlockRefused) {
            return Refuse(name, std::string(kindName) + " data needs more memory than an image "
                                                        "within the size limits");
        }
        if (reason != nullptr && std::strcmp(reason, "outofmem") == 0) {
            return platform::Fail(E_OUTOFMEMORY, std::string(name) + ": out of memory");
        }
        return Refuse(name, std::string(kindName) + " data is unreadable (" +
                                (reason ? reason : "unknown") + ")");
    }
    if (w != width || h != height) return Refuse(name, std::string(kindName) + " size changed");
    image->width = static_cast<UINT>(w);
    image->height = static_cast<UINT>(h);
    image->pixels.assign(pixels.get(), pixels.get() + std::size_t(w) * h * 4);
    image->fileFormat = StbFormat(components);
    return D3D_OK;
}

HRESULT DecodeBmpFile(std::span<const BYTE> file, std::string_view name, RgbaImage* image) {
    BmpImage bmp;
    if (std::string why = DecodeBmp(file, &bmp); !why.empty()) return Refuse(name, why);
    if (bmp.embedded.empty()) {
        image->width = bmp.width;
        image->height = bmp.height;
        image->pixels = std::move(bmp.pixels);
        image->fileFormat = bmp.format;
        return D3D_OK;
    }
    const FileKind kind = bmp.embeddedPng ? FileKind::Png : FileKind::Jpeg;
    const std::string kindName = std::string("BMP's embedded ") + KindName(kind);
    const HRESULT hr = DecodeWithStb(bmp.embedded, kind, kindName, name, image);
    if (FAILED(hr)) return hr;
    if (image->width != bmp.width || image->height != bmp.height) {
        return Refuse(name, "BMP header says " + std::to_string(bmp.width) + "x" +
                                std::to_string(bmp.height) + " but its embedded " + KindName(kind) +
                                " is " + std::to_string(image->width) + "x" +
                                std::to_string(image->height));
    }
    return D3D_OK;
}

}  // namespace

std::string CheckImageSize(std::int64_t width, std::int64_t height, std::string_view kind) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width <= 0 || height <= 0) {
        return std::string(kind) + " has a zero or negative size (" + size + ")";
    }
    if (width > kMaxImageSide || height > kMaxImageSide) {
        return std::string(kind) + " is " + size + ": more than " + std::to_string(kMaxImageSide) +
               " pixels on a side";
    }
    if (width * height > kMaxImagePixels) {
        return std::string(kind) + " is " + size + ": more than " + std::to_string(kMaxImagePixels) +
               " pixels";
    }
    return {};
}

HRESULT DecodeImage(std::span<const BYTE> file, std::string_view name, RgbaImage* image) {
    if (file.empty()) return Refuse(name, "file is empty");
    const FileKind kind = KindOf(file);
    switch (kind) {
        case FileKind::Bmp: return DecodeBmpFile(file, name, image);
        case FileKind::Png:
        case FileKind::Jpeg:
        case FileKind::Tga: return DecodeWithStb(file, kind, KindName(kind), name, image);
        case FileKind::Unknown: break;
    }
    return Refuse(name, "not an image file (BMP, PNG, JPEG or TGA)");
}

}  // namespace d3dx
