// PNG output of R5G6B5 frames through libpng.
#include "tests/reference/png_dump.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace reference {

// Rejects a pixel count that doesn't match the dimensions before opening anything, so a mismatch
// leaves an existing file at path untouched. After that, one reused row buffer carries each
// scanline from 5-6-5 to libpng. The file closes itself on every return, while the libpng structs
// must be destroyed by hand.
bool WritePng(const std::string& path, const std::vector<WORD>& pixels, int width, int height) {
    if (pixels.size() != static_cast<std::size_t>(width) * height) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    if (!file) return false;
    // With null handlers libpng keeps its default error routine, which jumps to the setjmp point
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row(std::size_t(width) * 3);
    // libpng reports errors by longjmp; nothing with a destructor is made between here and the end.
    if (setjmp(png_jmpbuf(png))) {
        // Reached when a later libpng call fails, for instance on a short write.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const WORD p = pixels[std::size_t(y) * width + x];
            const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
            // The top bits refill the low ones, so 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4
            // = 132.
            row[3 * x] = static_cast<png_byte>(r5 << 3 | r5 >> 2);
            row[3 * x + 1] = static_cast<png_byte>(g6 << 2 | g6 >> 4);
            row[3 * x + 2] = static_cast<png_byte>(b5 << 3 | b5 >> 2);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace reference
