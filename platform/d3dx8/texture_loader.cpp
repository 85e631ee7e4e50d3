// The extended texture-loading call. Its documented choices as this library makes them:
// - Width or Height 0 or D3DX_DEFAULT takes the file's; MipLevels 0 or D3DX_DEFAULT is the complete
//   chain down to 1 × 1 (more levels than the chain has are cut to the chain).
// - The texture is always R5G6B5, whatever Format asks: the documented loader may hand back another
//   format than the one asked for, and R5G6B5 is the one the device draws from.
// - Filter and MipFilter: NONE, POINT, LINEAR and BOX as named; TRIANGLE is taken as BOX (the area
//   average, where every source pixel under a destination pixel counts alike); D3DX_DEFAULT is
//   LINEAR; the MIRROR and DITHER flags are accepted and change nothing (no dithering). Each mip
//   level is made from the level above it.
// - A non-zero ColorKey changes nothing: R5G6B5 has no alpha to make a keyed colour transparent.
//   The palette is not used.
// - A missing or unreadable file, or a path that is not a regular file, is D3DERR_NOTAVAILABLE; a
//   file whose contents are bad (or too big) is D3DXERR_INVALIDDATA; running out of memory is
//   E_OUTOFMEMORY.
#include "platform/d3dx8/texture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3d8/resources.h"
#include "platform/d3dx8/image_decode.h"
#include "platform/d3dx8/resample.h"

namespace d3dx {
namespace {

HRESULT FailFor(HRESULT hr, std::string_view name, const std::string& why) {
    std::string reason(name);
    reason += ": ";
    reason += why;
    return platform::Fail(hr, std::move(reason));
}

std::optional<ResampleFilter> FilterOf(DWORD filter) {
    if (filter == D3DX_DEFAULT) return ResampleFilter::Linear;
    switch (filter & 0xFFFF) {  // the high bits are the MIRROR and DITHER flags
        case D3DX_FILTER_NONE: return ResampleFilter::None;
        case D3DX_FILTER_POINT: return ResampleFilter::Point;
        case D3DX_FILTER_LINEAR: return ResampleFilter::Linear;
        case D3DX_FILTER_TRIANGLE:
        case D3DX_FILTER_BOX: return ResampleFilter::Box;
        default: return std::nullopt;
    }
}

// Closes a descriptor on every way out of the reader.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads the file at the path as given (no shell, no globbing). Only a regular file is read: the
// path is opened without blocking, so a FIFO with no writer cannot hold the program up, and its
// type is checked before a byte is read, so a device such as /dev/zero is refused at once rather
// than read up to the size limit. A file over the size limit is refused unread.
HRESULT ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        const int error = errno;
        return FailFor(D3DERR_NOTAVAILABLE, path,
                       error == ENOENT ? std::string("no such file") : std::strerror(error));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return FailFor(D3DERR_NOTAVAILABLE, path, std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) return FailFor(D3DERR_NOTAVAILABLE, path, "is a directory");
    if (!S_ISREG(status.st_mode)) {
        return FailFor(D3DERR_NOTAVAILABLE, path, "is not a regular file");
    }
    const std::string tooBig = "file is larger than " +
                               std::to_string(kMaxImageFileBytes >> 20) + " MiB";
    if (static_cast<std::uint64_t>(status.st_size) > kMaxImageFileBytes) {
        return FailFor(D3DXERR_INVALIDDATA, path, tooBig);
    }
    bytes->reserve(static_cast<std::size_t>(status.st_size));
    // The file may still grow while it is read, so the limit holds for what is read, too.
    BYTE chunk[65536];
    while (true) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return FailFor(D3DERR_NOTAVAILABLE, path,
                           std::string("cannot read: ") + std::strerror(errno));
        }
        if (got == 0) break;
        if (bytes->size() + static_cast<std::size_t>(got) > kMaxImageFileBytes) {
            return FailFor(D3DXERR_INVALIDDATA, path, tooBig);
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    return D3D_OK;
}

HRESULT FillLevel(Direct3DTexture8& texture, UINT level, const ColourLevel& colours,
                  std::string_view name) {
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture.LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr)) {
        return FailFor(hr, name, "cannot lock level " + std::to_string(level) + ": " +
                                     platform::LastFailureReason());
    }
    WriteR5G6B5(colours, static_cast<BYTE*>(locked.pBits), locked.Pitch);
    hr = texture.UnlockRect(level);
    if (FAILED(hr)) {
        return FailFor(hr, name, "cannot unlock level " + std::to_string(level) + ": " +
                                     platform::LastFailureReason());
    }
    return D3D_OK;
}

HRESULT Load(const Ref<Direct3DDevice8>& device, std::span<const BYTE> file, std::string_view name,
             const TextureRequest& request, D3DXIMAGE_INFO* info,
             Ref<Direct3DTexture8>* texture) {
    const std::optional<ResampleFilter> filter = FilterOf(request.filter);
    const std::optional<ResampleFilter> mipFilter = FilterOf(request.mipFilter);
    if (!filter || !mipFilter) {
        return FailFor(D3DERR_INVALIDCALL, name,
                       "filter " + std::to_string(filter ? request.mipFilter : request.filter) +
                           " is not NONE, POINT, LINEAR, TRIANGLE, BOX or D3DX_DEFAULT");
    }

    RgbaImage image;
    HRESULT hr = DecodeImage(file, name, &image);
    if (FAILED(hr)) return hr;

    auto sideOf = [](UINT asked, UINT own) { return asked == 0 || asked == D3DX_DEFAULT ? own : asked; };
    const UINT width = sideOf(request.width, image.width);
    const UINT height = sideOf(request.height, image.height);
    if (width > kMaxTextureSide || height > kMaxTextureSide ||
        std::uint64_t{width} * height > static_cast<std::uint64_t>(kMaxImagePixels)) {
        return FailFor(D3DERR_INVALIDCALL, name,
                       "asked size " + std::to_string(width) + "x" + std::to_string(height) +
                           " is larger than a texture may be");
    }
    const UINT chain = MemoryTexture::FullChainLength(width, height);
    const UINT levels = request.mipLevels == 0 || request.mipLevels == D3DX_DEFAULT
                            ? chain
                            : std::min(request.mipLevels, chain);

    Ref<Direct3DTexture8> made;
    hr = device->CreateTexture(width, height, levels, request.usage, D3DFMT_R5G6B5, request.pool,
                               &made);
    if (FAILED(hr)) {
        return FailFor(hr, name, "cannot create the texture: " + platform::LastFailureReason());
    }
    if (!made) return FailFor(E_FAIL, name, "the device made no texture");

    ColourLevel above;
    const DWORD madeLevels = made->GetLevelCount();
    for (UINT level = 0; level < madeLevels; ++level) {
        D3DSURFACE_DESC desc{};
        hr = made->GetLevelDesc(level, &desc);
        if (FAILED(hr)) return FailFor(hr, name, platform::LastFailureReason());
        if (desc.Format != D3DFMT_R5G6B5 || desc.Width == 0 || desc.Height == 0) {
            return FailFor(E_FAIL, name, "the device made a texture level that is not R5G6B5");
        }
        ColourLevel colours = level == 0 ? Resample(image, desc.Width, desc.Height, *filter)
                                         : Resample(above, desc.Width, desc.Height, *mipFilter);
        if (level == 0) image.pixels = {};  // the decoded file is no longer needed
        hr = FillLevel(*made, level, colours, name);
        if (FAILED(hr)) return hr;
        above = std::move(colours);
    }

    if (info != nullptr) *info = {image.width, image.height, 1, 1, image.fileFormat};
    *texture = std::move(made);
    return D3D_OK;
}

}  // namespace

HRESULT LoadTextureFromMemory(const Ref<Direct3DDevice8>& device, std::span<const BYTE> file,
                              std::string_view name, const TextureRequest& request,
                              D3DXIMAGE_INFO* info, Ref<Direct3DTexture8>* texture) {
    if (!device || texture == nullptr) {
        return FailFor(D3DERR_INVALIDCALL, name, "no device or no place for the texture");
    }
    try {
        return Load(device, file, name, request, info, texture);
    } catch (const std::bad_alloc&) {
        return FailFor(E_OUTOFMEMORY, name, "out of memory");
    }
}

}  // namespace d3dx

HRESULT D3DXCreateTextureFromFileEx(const Ref<Direct3DDevice8>& device, const std::string& path,
                                    UINT width, UINT height, UINT mipLevels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                    D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* /*palette*/,
                                    Ref<Direct3DTexture8>* texture) {
    if (!device || texture == nullptr) {
        return d3dx::FailFor(D3DERR_INVALIDCALL, path, "no device or no place for the texture");
    }
    std::vector<BYTE> bytes;
    try {
        const HRESULT hr = d3dx::ReadWholeFile(path, &bytes);
        if (FAILED(hr)) return hr;
    } catch (const std::bad_alloc&) {
        return d3dx::FailFor(E_OUTOFMEMORY, path, "out of memory");
    }
    const d3dx::TextureRequest request{width,  height, mipLevels, usage,   format,
                                       pool,   filter, mipFilter, colorKey};
    return d3dx::LoadTextureFromMemory(device, bytes, path, request, info, texture);
}
