// System-memory vertex buffers and textures.
#include "platform/d3d8/resources.h"

#include <algorithm>

// Backs vertex buffers and mip-mapped textures with plain vectors, so a lock hands out a pointer
// straight into the storage and an unlock has nothing to copy back. The constructors size the
// storage and no method here resizes it, so a locked pointer stays good while the object lives.
// Bad arguments come back as a failure code with its reason recorded.
MemoryVertexBuffer::MemoryVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : bytes_(length), usage_(usage), fvf_(fvf), pool_(pool) {}

HRESULT MemoryVertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD) {
    if (data == nullptr) return platform::Fail(D3DERR_INVALIDCALL, "Lock: no pointer for the data");
    // Size 0 stands for the whole buffer only at offset 0.
    if (size == 0 && offset == 0) size = Length();
    // Widened so that offset + size cannot wrap.
    if (std::uint64_t{offset} + size > Length()) {
        return platform::Fail(D3DERR_INVALIDCALL, "Lock: range past the end of the vertex buffer");
    }
    locked_ = true;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::Unlock() {
    locked_ = false;
    return D3D_OK;
}

HRESULT MemoryVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (desc == nullptr) return platform::Fail(D3DERR_INVALIDCALL, "GetDesc: no record");
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, Length(), fvf_};
    return D3D_OK;
}

// Halves both sides, rounding down and holding each at 1, until both are 1: 8 × 2 goes to 4 × 1, 2
// × 1 and 1 × 1, which makes 4 levels.
UINT MemoryTexture::FullChainLength(UINT width, UINT height) {
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}

MemoryTexture::MemoryTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DPOOL pool)
    : usage_(usage), pool_(pool) {
    const UINT full = FullChainLength(width, height);
    // Too large a count is cut to the complete chain, so 1 × 1 is never repeated.
    if (levels == 0 || levels > full) levels = full;
    levels_.resize(levels);
    for (auto& level : levels_) {
        level.width = width;
        level.height = height;
        level.texels.assign(std::size_t{width} * height, 0);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
}

HRESULT MemoryTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (desc == nullptr || level >= levels_.size()) {
        return platform::Fail(D3DERR_INVALIDCALL, "GetLevelDesc: no such level");
    }
    const raster::TextureLevel& l = levels_[level];
    *desc = {D3DFMT_R5G6B5, D3DRTYPE_SURFACE, usage_, pool_,
             static_cast<UINT>(l.texels.size() * sizeof(WORD)), D3DMULTISAMPLE_NONE, l.width,
             l.height};
    return D3D_OK;
}

HRESULT MemoryTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    if (locked == nullptr || level >= levels_.size()) {
        return platform::Fail(D3DERR_INVALIDCALL, "LockRect: no such level");
    }
    raster::TextureLevel& l = levels_[level];
    LONG x = 0, y = 0;
    if (rect != nullptr) {
        // With left not negative and right beyond it, right is positive, so the casts to UINT keep
        // its value; the same holds for top and bottom.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || static_cast<UINT>(rect->right) > l.width ||
            static_cast<UINT>(rect->bottom) > l.height) {
            return platform::Fail(D3DERR_INVALIDCALL, "LockRect: rectangle outside the level");
        }
        x = rect->left;
        y = rect->top;
    }
    // Rows are packed without padding and the pitch is that of the full level even for a
    // rectangle: a 3-wide level has 6 bytes per row.
    locked->Pitch = static_cast<INT>(l.width * sizeof(WORD));
    locked->pBits = l.texels.data() + std::size_t(y) * l.width + x;
    return D3D_OK;
}

HRESULT MemoryTexture::UnlockRect(UINT level) {
    if (level >= levels_.size()) return platform::Fail(D3DERR_INVALIDCALL, "UnlockRect: no such level");
    return D3D_OK;
}
