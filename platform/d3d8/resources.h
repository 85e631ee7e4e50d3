// Resources that live in system memory: the vertex buffer and the R5G6B5 mip-mapped texture that the
// software device draws from.
#pragma once

#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/raster/sampler.h"

class MemoryVertexBuffer final : public Direct3DVertexBuffer8 {
public:
    MemoryVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    const BYTE* Bytes() const { return bytes_.data(); }
    UINT Length() const { return static_cast<UINT>(bytes_.size()); }

private:
    std::vector<BYTE> bytes_;
    DWORD usage_;
    DWORD fvf_;
    D3DPOOL pool_;
    bool locked_ = false;
};

class MemoryTexture final : public Direct3DTexture8 {
public:
    // levels 0 asks for the complete chain down to 1 × 1.
    MemoryTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DPOOL pool);

    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    const raster::TextureLevel& Level(UINT level) const { return levels_[level]; }
    raster::TextureLevel& Level(UINT level) { return levels_[level]; }

    // The number of levels of a complete chain for a width × height top level.
    static UINT FullChainLength(UINT width, UINT height);

private:
    std::vector<raster::TextureLevel> levels_;
    DWORD usage_;
    D3DPOOL pool_;
};

// The largest side a texture or render target may have.
inline constexpr UINT kMaxTextureSide = 16384;
