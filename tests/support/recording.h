// Recording stand-ins for the platform's objects: each call is logged in order with its arguments as
// text ("CreateVertexBuffer(1152, 0, 274, 0)"), and a test can make the n-th call of a given name fail
// with a given code, or succeed but hand back no object.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/resources.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/window/form_host.h"
#include "platform/std_font/std_font.h"

namespace testing_support {

class CallLog {
public:
    // The occurrence-th call (counted from 1) named name returns code.
    void FailCall(const std::string& name, int occurrence, HRESULT code);
    // The occurrence-th call named name succeeds but hands back an empty reference.
    void GiveNoObject(const std::string& name, int occurrence);

    // Logs the call; returns the injected code, or D3D_OK.
    HRESULT Record(const std::string& name, const std::string& arguments);
    // Whether the call just recorded under name is to hand back no object.
    bool NoObjectNow(const std::string& name) const;

    // Every call as "Name(arguments)", in order.
    const std::vector<std::string>& Calls() const { return calls_; }
    // The names alone, in order.
    std::vector<std::string> Names() const;
    int Count(const std::string& name) const;
    // Forgets the calls so far and restarts the occurrence counts (the injected failures stay).
    void Clear();

private:
    std::vector<std::string> calls_;
    std::vector<std::string> names_;
    std::map<std::string, int> counts_;
    std::map<std::pair<std::string, int>, HRESULT> failures_;
    std::map<std::pair<std::string, int>, bool> noObjects_;
};

// A reference to object whose release (when the last copy of it goes) is logged as
// "Release(name)", so that tests can see the order in which the form gives its objects up.
template <class T>
Ref<T> Tracked(const Ref<T>& object, const Ref<CallLog>& log, const std::string& name) {
    return Ref<T>(object.get(), [object, log, name](T*) { log->Record("Release", name); });
}

// Argument formatting shared by the recording objects.
std::string Arg(float value);
std::string Arg(double value);
std::string Arg(std::uint32_t value);
std::string Arg(std::int32_t value);
std::string Arg(const void* pointer);  // "null" or "ptr"

class RecordingDevice final : public Direct3DDevice8 {
public:
    explicit RecordingDevice(Ref<CallLog> log) : log_(std::move(log)) {}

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

    // Copies of what the device was handed, in order.
    std::vector<D3DMATERIAL8> materials;
    std::vector<std::pair<DWORD, D3DLIGHT8>> lights;
    std::vector<std::pair<D3DTRANSFORMSTATETYPE, D3DMATRIX>> transforms;
    // The buffers it made (real memory buffers, so uploads land somewhere).
    std::vector<Ref<MemoryVertexBuffer>> buffers;
    Ref<Direct3DBaseTexture8> boundTexture;
    Ref<Direct3DVertexBuffer8> boundStream;

private:
    HRESULT Log(const std::string& name, const std::string& arguments);
    Ref<CallLog> log_;
};

class RecordingDirect3D8 final : public Direct3D8 {
public:
    explicit RecordingDirect3D8(Ref<CallLog> log) : log_(std::move(log)) {}
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                              DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT checkFormat) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* parameters, Ref<Direct3DDevice8>* device) override;

    std::vector<D3DPRESENT_PARAMETERS> parameters;  // as each CreateDevice received them
    Ref<RecordingDevice> device;                    // the one it hands out

private:
    Ref<CallLog> log_;
};

class RecordingDirectX8 final : public DirectX8 {
public:
    explicit RecordingDirectX8(Ref<CallLog> log);
    HRESULT Direct3DCreate(Ref<Direct3D8>* d3d) override;
    Ref<RecordingDirect3D8> d3d;

private:
    Ref<CallLog> log_;
};

class RecordingFont final : public D3DXFont {
public:
    HRESULT DrawText(std::string_view, const RECT*, DWORD, D3DCOLOR, INT*) override { return D3D_OK; }
};

class RecordingD3DX8 final : public D3DX8 {
public:
    explicit RecordingD3DX8(Ref<CallLog> log) : log_(std::move(log)) {}
    HRESULT CreateFont(const Ref<Direct3DDevice8>& device, HFONT font,
                       Ref<D3DXFont>* result) override;
    HRESULT DrawText(const Ref<D3DXFont>& font, D3DCOLOR color, std::string_view text, RECT* rect,
                     DWORD format, INT* height) override;
    HRESULT CreateTextureFromFileEx(const Ref<Direct3DDevice8>& device, const std::string& path,
                                    UINT width, UINT height, UINT mipLevels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                    D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                    Ref<Direct3DTexture8>* texture) override;

private:
    Ref<CallLog> log_;
};

// A standard font object whose handle is a fixed record.
class RecordingStdFont final : public StdFont, public IFont,
                               public std::enable_shared_from_this<RecordingStdFont> {
public:
    explicit RecordingStdFont(Ref<CallLog> log) : log_(std::move(log)) {}
    HRESULT PutProperty(DISPID id, const Variant& value) override;
    HRESULT QueryIFont(Ref<IFont>* font) override;
    HRESULT get_hFont(HFONT* font) override;

    FontHandle handle{"", "", 0, 16};

private:
    Ref<CallLog> log_;
};

// The whole recording platform: one log, and the objects the form will be handed.
struct RecordingPlatform {
    RecordingPlatform();
    window::PlatformObjects Objects();

    Ref<CallLog> log;
    Ref<RecordingDirectX8> root;
    Ref<RecordingD3DX8> d3dx;
    Ref<RecordingStdFont> font;
    bool rootMissing = false;  // NewDirectX8 hands back nothing
};

// A windowing layer that does nothing but log and count; events can be queued for a pass.
class RecordingHost final : public window::FormHost {
public:
    explicit RecordingHost(Ref<CallLog> log) : log_(std::move(log)) {}
    void Show() override { log_->Record("Show", ""); }
    void DispatchEvents() override;
    void Unload() override { log_->Record("Unload", ""); }
    void End() override { log_->Record("End", ""); }
    HWND hWnd() override { return 7; }
    std::string ExecutableDirectory() override { return "/opt/lesson"; }
    std::uint32_t GetTickCount() override { return tick; }

    window::Form* form = nullptr;
    std::uint32_t tick = 1000000;
    int passes = 0;
    int clickAtPass = 1;  // a Click is delivered in the dispatch of this pass

private:
    Ref<CallLog> log_;
};

}  // namespace testing_support
