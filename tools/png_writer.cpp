// PNG files of frames, through libpng with the project's own error handlers, written whole or not at
// all.
#include "tools/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

namespace capture {
namespace {

// zlib's level 5 without PNG's row filters. On the demo's frames (black around a textured cube,
// R5G6B5 colours widened to 8 bits) the filters turn the long exact repeats deflate finds into
// noise: over 300 frames of each light, level 5 unfiltered gave files 15-17% smaller than libpng's
// defaults (level 6, a filter chosen per row) in about a third of the time; levels 1-3 were a fifth
// faster again but the files 25-35% larger (measured 2026-12-24 by re-encoding those frames).
constexpr int kCompressionLevel = 5;
constexpr int kRowFilters = PNG_FILTER_NONE;

std::string SystemReason(int error) { return std::generic_category().message(error); }

// libpng's errors end the encoding through its longjmp, with the message kept for the caller's line.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* reason = static_cast<std::string*>(png_get_error_ptr(png));
    // Copying may fail for want of memory; the longjmp must come after, outside any handler.
    bool copied = false;
    try {
        *reason = message != nullptr ? message : "libpng failed";
        copied = true;
    } catch (const std::bad_alloc&) {
    }
    if (!copied) reason->clear();
    png_longjmp(png, 1);
}

// No warning stops a shot, and a run that succeeds prints nothing.
void OnPngWarning(png_structp, png_const_charp) {}

void AppendToBuffer(png_structp png, png_bytep data, png_size_t size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    bool appended = false;
    try {
        bytes->insert(bytes->end(), data, data + size);
        appended = true;
    } catch (const std::bad_alloc&) {
    }
    if (!appended) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// The libpng calls, in a frame of their own that holds nothing with a destructor: a libpng error
// longjmps back to the setjmp here.
bool WritePngRows(png_structp png, png_infop info, unsigned width, unsigned height, png_bytepp rows,
                  std::vector<unsigned char>* bytes) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, bytes, AppendToBuffer, FlushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilters);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// A name for a staged file that no other writer is likely to pick; O_EXCL settles the rest.
std::string StagedName(const std::string& directory) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = counter.fetch_add(1) * 0x9E3779B97F4A7C15u ^ std::uint64_t(getpid()) << 40;
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) == sizeof random) value ^= random;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(value));
    return directory + "/.lesson01-capture." + suffix;
}

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

EncodedPng EncodePng(std::span<const std::uint16_t> frame, unsigned width, unsigned height) {
    EncodedPng png;
    std::vector<png_byte> rgb(std::size_t{width} * height * 3);
    std::vector<png_bytep> rows(height);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const std::uint16_t p = frame[i];
        const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
        rgb[3 * i + 0] = static_cast<png_byte>(r5 << 3 | r5 >> 2);
        rgb[3 * i + 1] = static_cast<png_byte>(g6 << 2 | g6 >> 4);
        rgb[3 * i + 2] = static_cast<png_byte>(b5 << 3 | b5 >> 2);
    }
    for (unsigned y = 0; y < height; ++y) rows[y] = rgb.data() + std::size_t{y} * width * 3;
    png.bytes.reserve(std::size_t{64} << 10);

    png_structp writer =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &png.error, OnPngError, OnPngWarning);
    png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
    const bool written =
        info != nullptr && WritePngRows(writer, info, width, height, rows.data(), &png.bytes);
    png_destroy_write_struct(writer != nullptr ? &writer : nullptr, info != nullptr ? &info : nullptr);
    if (!written) {
        png.bytes.clear();
        if (png.error.empty()) png.error = "out of memory";
    }
    return png;
}

std::string WriteBeside(const std::string& target, std::span<const unsigned char> bytes,
                        std::string* staged) {
    // Said before anything is written, as opening the target itself would: renaming onto a directory
    // fails with other reasons when the staged file would sit inside it.
    struct stat status {};
    if (target.ends_with('/') || (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        return SystemReason(EISDIR);
    }
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : target.substr(0, slash);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        *staged = StagedName(directory);
        // The mode a plain creation gives, after the umask, as the file written in place would have.
        fd = open(staged->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return SystemReason(errno);
    }
    if (fd < 0) return SystemReason(EEXIST);
    // Errors of a full or failing disk may show only when the data goes to storage or at close.
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return {};
    unlink(staged->c_str());
    return SystemReason(error);
}

std::string PutInPlace(const std::string& staged, const std::string& target) {
    if (rename(staged.c_str(), target.c_str()) == 0) return {};
    const int error = errno;
    unlink(staged.c_str());
    return SystemReason(error);
}

}  // namespace capture
