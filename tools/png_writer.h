// Frames of the off-screen layer as PNG files: encoded in memory, then written beside the target under
// a name of their own and renamed onto it, so a file is there whole or not at all.
#pragma once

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

// Writes bytes to a new file in target's directory and flushes them to storage; *staged names it.
// Returns empty, or the system's reason ("No space left on device") with nothing left behind.
std::string WriteBeside(const std::string& target, std::span<const unsigned char> bytes,
                        std::string* staged);

// Renames the staged file onto target. Returns empty, or the reason ("Is a directory") with the
// staged file removed.
std::string PutInPlace(const std::string& staged, const std::string& target);

}  // namespace capture
