// PNG files of frames, through libpng with the project's own error handlers; a file is replaced whole
// or not at all, a stream takes the bytes as they are.
#include "tools/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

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

// One frame row as 8-bit RGB, each channel widened by bit replication.
void WidenRow(const std::uint16_t* frame, unsigned width, png_bytep rgb) {
    for (unsigned x = 0; x < width; ++x) {
        const std::uint16_t p = frame[x];
        const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
        rgb[3 * x + 0] = static_cast<png_byte>(r5 << 3 | r5 >> 2);
        rgb[3 * x + 1] = static_cast<png_byte>(g6 << 2 | g6 >> 4);
        rgb[3 * x + 2] = static_cast<png_byte>(b5 << 3 | b5 >> 2);
    }
}

// The libpng calls, in a frame of their own that holds nothing with a destructor: a libpng error
// longjmps back to the setjmp here. Rows are widened one at a time into row, so encoding needs no
// copy of the whole frame.
bool WritePngRows(png_structp png, png_infop info, const std::uint16_t* frame, unsigned width,
                  unsigned height, png_bytep row, std::vector<unsigned char>* bytes) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, bytes, AppendToBuffer, FlushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilters);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y) {
        WidenRow(frame + std::size_t{y} * width, width, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

constexpr int kMostLinksFollowed = 40;  // as the kernel follows in one path

// A name for a staged file that no other writer is likely to pick; O_EXCL settles the rest. At most
// longest characters, so it fits wherever the name it stands beside does.
std::string StagedName(std::size_t longest) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = counter.fetch_add(1) * 0x9E3779B97F4A7C15u ^ std::uint64_t(getpid()) << 40;
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) == sizeof random) value ^= random;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(value));
    std::string name = std::string(".lesson01-capture.") + suffix;
    // A file system with short names keeps the leading dot and as much of the number as fits.
    if (name.size() > longest) {
        name.assign(1, '.');
        name.append(suffix, longest > 1 ? std::min<std::size_t>(longest - 1, 16) : 1);
    }
    return name;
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

// The directory part of path and its last component ("" when path ends in a slash).
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Opens directory relative to at, for names to be taken relative to it. -1 with errno set.
int OpenDirectory(int at, const std::string& directory) {
    return openat(at, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The text of the symbolic link name in directory, or false with errno set.
bool ReadLink(int directory, const std::string& name, std::string* text) {
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t length = readlinkat(directory, name.c_str(), buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            text->assign(buffer.data(), static_cast<std::size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Opens the stream name in directory for writing; -1 with errno set. A FIFO opened for writing
// blocks until a reader opens it, beyond the reach of a signal that only sets a flag: it is tried
// without blocking instead until a reader is there or *ended is set (ENXIO then).
int OpenStream(int directory, const std::string& name, bool fifo,
               const std::atomic<int>* ended) {
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    constexpr timespec kReaderPoll = {0, 20'000'000};
    while (true) {
        const int fd = openat(directory, name.c_str(), kFlags | (fifo ? O_NONBLOCK : 0));
        if (fd >= 0) {
            const int flags = fcntl(fd, F_GETFL);
            if (fifo && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
                const int error = errno;
                close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        if (errno == EINTR) continue;
        if (!fifo || errno != ENXIO || (ended != nullptr && ended->load() != 0)) return -1;
        nanosleep(&kReaderPoll, nullptr);
    }
}

}  // namespace

EncodedPng EncodePng(std::span<const std::uint16_t> frame, unsigned width, unsigned height) {
    EncodedPng png;
    std::vector<png_byte> row(std::size_t{width} * 3);
    png.bytes.reserve(std::size_t{64} << 10);

    png_structp writer =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &png.error, OnPngError, OnPngWarning);
    png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
    const bool written = info != nullptr && WritePngRows(writer, info, frame.data(), width, height,
                                                         row.data(), &png.bytes);
    png_destroy_write_struct(writer != nullptr ? &writer : nullptr, info != nullptr ? &info : nullptr);
    if (!written) {
        png.bytes.clear();
        if (png.error.empty()) png.error = "out of memory";
    }
    return png;
}

ShotFile::ShotFile(ShotFile&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)),
      name_(std::move(other.name_)),
      staged_(std::exchange(other.staged_, {})),
      stream_(other.stream_),
      fifo_(other.fifo_) {}

ShotFile::~ShotFile() {
    Discard();
    if (directory_ >= 0) close(directory_);
}

void ShotFile::Discard() {
    if (!staged_.empty()) unlinkat(directory_, staged_.c_str(), 0);
    staged_.clear();
}

std::string ShotFile::Stage(const std::string& target, std::span<const unsigned char> bytes) {
    auto [directory, name] = SplitPath(target);
    // Said before anything is written, as opening the target itself would.
    if (name.empty()) return SystemReason(EISDIR);
    directory_ = OpenDirectory(AT_FDCWD, directory);
    if (directory_ < 0) return SystemReason(errno);

    struct stat status {};
    if (fstatat(directory_, name.c_str(), &status, 0) == 0) {
        if (S_ISDIR(status.st_mode)) return SystemReason(EISDIR);
        if (!S_ISREG(status.st_mode)) {
            // Opened as it is at Commit, in the order shots are put in place: a FIFO's writer waits
            // for its reader there, and a link into /proc/self/fd reaches what the descriptor holds.
            name_ = std::move(name);
            stream_ = true;
            fifo_ = S_ISFIFO(status.st_mode);
            return {};
        }
    } else if (errno != ENOENT) {
        return SystemReason(errno);
    }

    // A regular file, or nothing yet (perhaps at the end of a dangling link): the links are followed
    // one by one, so that the file is staged and replaced in the directory of the file the path names.
    for (int links = 0;; ++links) {
        if (fstatat(directory_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return SystemReason(errno);
            break;
        }
        if (!S_ISLNK(status.st_mode)) break;
        if (links == kMostLinksFollowed) return SystemReason(ELOOP);
        std::string text;
        if (!ReadLink(directory_, name, &text)) return SystemReason(errno);
        if (text.empty()) return SystemReason(ENOENT);
        auto [linkDirectory, linkName] = SplitPath(text);
        if (linkName.empty()) return SystemReason(EISDIR);
        if (text.find('/') != std::string::npos) {
            const int next = OpenDirectory(directory_, linkDirectory);
            if (next < 0) return SystemReason(errno);
            close(directory_);
            directory_ = next;
        }
        name = std::move(linkName);
    }
    name_ = std::move(name);

    const long longest = fpathconf(directory_, _PC_NAME_MAX);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        staged_ = StagedName(longest > 0 ? static_cast<std::size_t>(longest) : 14);
        // The mode a plain creation gives, after the umask, as the file written in place would have.
        fd = openat(directory_, staged_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            staged_.clear();
            return SystemReason(error);
        }
    }
    if (fd < 0) {
        staged_.clear();
        return SystemReason(EEXIST);
    }
    // Errors of a full or failing disk may show only when the data goes to storage or at close; a
    // file-size limit shows as EFBIG, since the capture tool ignores SIGXFSZ.
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return {};
    Discard();
    return SystemReason(error);
}

std::string ShotFile::Commit(std::span<const unsigned char> bytes,
                             const std::atomic<int>* ended) {
    if (!stream_) {
        if (renameat(directory_, staged_.c_str(), directory_, name_.c_str()) == 0) {
            staged_.clear();
            return {};
        }
        const int error = errno;
        Discard();
        return SystemReason(error);
    }
    int fd = OpenStream(directory_, name_, fifo_, ended);
    if (fd < 0) {
        return errno == ENXIO && fifo_ ? "no reader opened it before the run was ended"
                                       : SystemReason(errno);
    }
    struct stat status {};
    std::string failure;
    if (fstat(fd, &status) != 0) {
        failure = SystemReason(errno);
    } else if (S_ISREG(status.st_mode)) {
        // Replaced by a regular file since Stage: writing into it would mix the shot with its old
        // bytes.
        failure = "became a regular file while the shot was made";
    } else if (!WriteAll(fd, bytes)) {
        failure = SystemReason(errno);
    }
    if (close(fd) != 0 && failure.empty() && errno != EINTR) failure = SystemReason(errno);
    return failure;
}

}  // namespace capture
