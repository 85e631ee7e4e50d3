// Texture loading from image files: the file is read whole, decoded, resampled to the asked size
// and given its chain of mip levels, each converted to R5G6B5. The file form reads the file and calls
// the memory form, which is what the fuzz target drives.
#pragma once

#include <span>
#include <string_view>

#include "platform/d3dx8/d3dx8.h"

namespace d3dx {

// The largest file the loader reads.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{256} << 20;

// The arguments of the extended loading call that shape the texture; the defaults are the
// program's own call (128 × 128, full chain, R5G6B5, managed, linear filters, no colour key).
struct TextureRequest {
    UINT width = 128;
    UINT height = 128;
    UINT mipLevels = D3DX_DEFAULT;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_R5G6B5;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD filter = D3DX_FILTER_LINEAR;
    DWORD mipFilter = D3DX_FILTER_LINEAR;
    D3DCOLOR colorKey = 0;
};

// Makes the texture from the bytes of an image file; name is what the failure reasons call it.
// *texture is set only on success: no half-made texture is handed back.
HRESULT LoadTextureFromMemory(const Ref<Direct3DDevice8>& device, std::span<const BYTE> file,
                              std::string_view name, const TextureRequest& request,
                              D3DXIMAGE_INFO* info, Ref<Direct3DTexture8>* texture);

}  // namespace d3dx
