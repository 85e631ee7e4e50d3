// Frames of the off-screen layer as PNG files: encoded in memory, then either written beside the file
// they replace under a name of their own and renamed onto it, so a file is there whole or not at all,
// or written straight into a stream (a FIFO, a device, a terminal) that the target names.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace capture {

// A width × height R5G6B5 frame (rows packed) as the bytes of an 8-bit RGB PNG file, each channel
// widened by bit replication. Empty bytes and libpng's reason when it refused.
struct EncodedPng {
    std::vector<unsigned char> bytes;
    std::string error;
};
EncodedPng EncodePng(std::span<const std::uint16_t> frame, unsigned width, unsigned height);

// Where one shot's bytes go. A target that names a regular file, or nothing yet, is replaced whole:
// symbolic links are followed to the file they name, the bytes are written under a short name of
// their own in that file's directory and flushed to storage, then renamed onto it. A target that
// exists and is neither (a FIFO, a device, /dev/stdout on a pipe or a terminal) is opened as it is and
// takes the bytes as a stream; it is never replaced. Names are taken relative to an open directory,
// so a path the file system accepts works however long its directory part.
class ShotFile {
public:
    ShotFile() = default;
    ShotFile(ShotFile&& other) noexcept;
    ShotFile& operator=(ShotFile&&) = delete;
    ~ShotFile();  // a staged file that was not put in place is removed

    // Finds what target names and, for a file to replace, writes bytes beside it. Returns empty, or
    // the system's reason ("No space left on device") with nothing left behind.
    std::string Stage(const std::string& target, std::span<const unsigned char> bytes);

    // After Stage: whether the bytes go to a stream, so Commit needs them.
    bool IsStream() const { return stream_; }

    // Renames the staged file onto the file it replaces, or writes bytes into the stream. Returns
    // empty, or the reason ("Broken pipe") with no staged file left. A FIFO is waited on until a
    // reader opens it, or until *ended is set (by a signal handler), which fails the shot.
    std::string Commit(std::span<const unsigned char> bytes, const std::atomic<int>* ended);

private:
    void Discard();

    int directory_ = -1;  // holding name_ and staged_
    std::string name_;    // the file replaced, or the stream, in directory_
    std::string staged_;  // the written file until it is put in place, else empty
    bool stream_ = false;
    bool fifo_ = false;
};

}  // namespace capture
