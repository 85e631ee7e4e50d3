// A device that can only make textures, for the texture loader's tests, fuzz target and benchmark:
// CreateTexture makes a system-memory R5G6B5 texture (optionally one whose lock fails at a given
// level, or no texture at all with a given code); every other call is refused.
#pragma once

#include <memory>
#include <utility>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/resources.h"

namespace texture_testing {

// A texture that refuses to lock one level, to show that a failure half-way leaves nothing behind.
class LockFailingTexture final : public Direct3DTexture8 {
public:
    LockFailingTexture(std::shared_ptr<MemoryTexture> inner, UINT failingLevel)
        : inner_(std::move(inner)), failingLevel_(failingLevel) {}
    DWORD GetLevelCount() override { return inner_->GetLevelCount(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        return inner_->GetLevelDesc(level, desc);
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        if (level == failingLevel_) return platform::Fail(D3DERR_INVALIDCALL, "level lost");
        return inner_->LockRect(level, locked, rect, flags);
    }
    HRESULT UnlockRect(UINT level) override { return inner_->UnlockRect(level); }

private:
    std::shared_ptr<MemoryTexture> inner_;
    UINT failingLevel_;
};

class TextureTestDevice final : public Direct3DDevice8 {
public:
    HRESULT createResult = D3D_OK;  // a failure code makes CreateTexture fail with it
    int failingLockLevel = -1;      // >= 0: textures made refuse to lock this level
    std::weak_ptr<Direct3DTexture8> lastTexture;
    struct {
        UINT width = 0, height = 0, levels = 0;
        DWORD usage = 0;
        D3DFORMAT format = 0;
        D3DPOOL pool = 0;
    } lastCreate;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, Ref<Direct3DTexture8>* texture) override {
        lastCreate = {width, height, levels, usage, format, pool};
        if (FAILED(createResult)) return platform::Fail(createResult, "test device: no textures");
        auto memory = std::make_shared<MemoryTexture>(width, height, levels, usage, pool);
        if (failingLockLevel >= 0) {
            *texture = std::make_shared<LockFailingTexture>(memory, UINT(failingLockLevel));
        } else {
            *texture = memory;
        }
        lastTexture = *texture;
        return D3D_OK;
    }

    HRESULT SetVertexShader(DWORD) override { return No(); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return No(); }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return No(); }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return No(); }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return No(); }
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return No(); }
    HRESULT GetViewport(D3DVIEWPORT8*) override { return No(); }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, Ref<Direct3DVertexBuffer8>*) override {
        return No();
    }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return No(); }
    HRESULT GetMaterial(D3DMATERIAL8*) override { return No(); }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return No(); }
    HRESULT GetLight(DWORD, D3DLIGHT8*) override { return No(); }
    HRESULT LightEnable(DWORD, BOOL) override { return No(); }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return No(); }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return No(); }
    HRESULT BeginScene() override { return No(); }
    HRESULT EndScene() override { return No(); }
    HRESULT SetTexture(DWORD, const Ref<Direct3DBaseTexture8>&) override { return No(); }
    HRESULT SetStreamSource(UINT, const Ref<Direct3DVertexBuffer8>&, UINT) override { return No(); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return No(); }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return No(); }
    HRESULT GetSceneTarget(const RECT&, SceneTarget*) override { return No(); }

private:
    static HRESULT No() { return platform::Fail(D3DERR_INVALIDCALL, "test device: textures only"); }
};

}  // namespace texture_testing
