// The software Direct3D 8 device: the platform-shaped front that checks every argument, keeps the
// device state with its documented defaults and hands each draw to the raster pipeline.
#pragma once

#include <array>
#include <optional>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/resources.h"
#include "platform/raster/framebuffer.h"
#include "platform/raster/pipeline.h"

// What a device is made with, already checked by Direct3D8::CreateDevice.
struct SoftwareDeviceSetup {
    HWND window = 0;  // where Present shows the frames
    UINT width = 640;
    UINT height = 480;
    bool depthBuffer = true;  // EnableAutoDepthStencil with D16
    bool flip = true;         // FLIP or DISCARD swap: Present exchanges front and back buffers
    bool softwareVertexProcessing = true;
};

class SoftwareDevice final : public Direct3DDevice8 {
public:
    explicit SoftwareDevice(const SoftwareDeviceSetup& setup);
    ~SoftwareDevice() override;
    SoftwareDevice(const SoftwareDevice&) = delete;
    SoftwareDevice& operator=(const SoftwareDevice&) = delete;

    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               Ref<Direct3DVertexBuffer8>* buffer) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, Ref<Direct3DTexture8>* texture) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT SetTexture(DWORD stage, const Ref<Direct3DBaseTexture8>& texture) override;
    HRESULT SetStreamSource(UINT stream, const Ref<Direct3DVertexBuffer8>& buffer,
                            UINT stride) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow,
                    const void* dirtyRegion) override;
    HRESULT GetSceneTarget(const RECT& area, SceneTarget* target) override;

    // For tests: the buffers as they stand (the back buffer is the one being drawn).
    const raster::Framebuffer& Buffers() const { return framebuffer_; }

    // The number of render-state slots (every documented state number is below it).
    static constexpr DWORD kRenderStateCount = 256;
    static constexpr DWORD kTextureStages = 8;
    static constexpr DWORD kStreams = 16;

private:
    struct Stream {
        Ref<MemoryVertexBuffer> buffer;
        UINT stride = 0;
    };

    // Mirrors the honoured render states into the pipeline's state record.
    void ApplyRenderState(D3DRENDERSTATETYPE state, DWORD value);
    // Where a transform state's matrix is kept; null for a number that names none.
    D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE state);

    SoftwareDeviceSetup setup_;
    raster::Framebuffer framebuffer_;
    raster::Pipeline pipeline_;
    raster::PipelineState pipelineState_;

    std::array<DWORD, kRenderStateCount> renderStates_{};
    std::array<bool, kRenderStateCount> knownRenderState_{};
    std::array<bool, kMaxActiveLights> lightSet_{};
    std::array<D3DLIGHT8, kMaxActiveLights> lights_{};  // as set, for GetLight
    D3DMATERIAL8 material_{};                           // as set, for GetMaterial
    D3DVIEWPORT8 viewport_{};
    std::optional<raster::VertexFormat> format_;  // none until SetVertexShader
    std::array<Ref<MemoryTexture>, kTextureStages> textures_{};
    std::array<Stream, kStreams> streams_{};
    D3DMATRIX textureTransforms_[8] = {};
    D3DMATRIX extraWorld_[3] = {};  // D3DTS_WORLD1..3, stored for GetTransform
    bool inScene_ = false;
    // The window the last frame went to (0 before the first Present, or after a failed one): the
    // changes the device hands a window are counted from the frame it was shown last.
    HWND presentedTo_ = 0;
    std::array<RECT, raster::Framebuffer::kMaxChangeRects> changedRects_{};
};
