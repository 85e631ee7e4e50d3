// A device for text drawing alone: it knows whether it is in a scene and hands out a back buffer
// of its own, keeping the last area it was asked for; every other call is a no-op. Shared by the
// text tests and the text benchmark.
#pragma once

#include <vector>

#include "platform/d3d8/d3d8.h"

namespace testing_support {

// A device that only knows whether it is in a scene and hands out a back buffer of the test's own.
class SceneBufferDevice final : public Direct3DDevice8 {
public:
    SceneBufferDevice(int width, int height)
        : width(width), height(height), pixels(width * height) {}

    HRESULT GetSceneTarget(const RECT& area, SceneTarget* target) override {
        if (!inScene) return D3DERR_INVALIDCALL;
        lastArea = area;
        *target = {pixels.data(), width, height, width};
        return D3D_OK;
    }
    HRESULT BeginScene() override { inScene = true; return D3D_OK; }
    HRESULT EndScene() override { inScene = false; return D3D_OK; }

    HRESULT SetVertexShader(DWORD) override { return D3D_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3D_OK; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3D_OK; }
    HRESULT SetViewport(const D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT8*) override { return D3D_OK; }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, Ref<Direct3DVertexBuffer8>*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                          Ref<Direct3DTexture8>*) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetMaterial(const D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL8*) override { return D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT8*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT8*) override { return D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3D_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
    HRESULT SetTexture(DWORD, const Ref<Direct3DBaseTexture8>&) override { return D3D_OK; }
    HRESULT SetStreamSource(UINT, const Ref<Direct3DVertexBuffer8>&, UINT) override {
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3D_OK; }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return D3D_OK; }

    void Fill(WORD value) { pixels.assign(pixels.size(), value); }
    WORD At(int x, int y) const { return pixels[y * width + x]; }

    int width, height;
    std::vector<WORD> pixels;
    bool inScene = true;
    RECT lastArea{};
};

}  // namespace testing_support
