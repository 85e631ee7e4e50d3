// The Direct3D 8 objects as the system calls them: abstract, counted interfaces, so that the software
// device and a test's recording device can stand in the same place. Every operation returns a result
// code; objects come back through out-parameters.
#pragma once

#include <memory>

#include "platform/records/d3d8constants.h"
#include "platform/records/d3d8types.h"
#include "platform/d3d8/result.h"

// Objects are counted references: a holder keeps the object alive, emptying or overwriting the
// holder gives the reference up.
template <class T>
using Ref = std::shared_ptr<T>;

class Direct3DDevice8;

class Unknown {
public:
    virtual ~Unknown() = default;
};

class Direct3DResource8 : public Unknown {};

class Direct3DVertexBuffer8 : public Direct3DResource8 {
public:
    // Maps bytes [offset, offset + size) of the buffer; size 0 with offset 0 maps the whole buffer.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class Direct3DBaseTexture8 : public Direct3DResource8 {
public:
    virtual DWORD GetLevelCount() = 0;
};

class Direct3DTexture8 : public Direct3DBaseTexture8 {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // rect null locks the whole level.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

// The colour buffer of the frame being built, as text drawing sees it: R5G6B5 pixels, row by row.
struct SceneTarget {
    WORD* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
};

class Direct3DDevice8 : public Unknown {
public:
    virtual HRESULT SetVertexShader(DWORD handle) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       Ref<Direct3DVertexBuffer8>* buffer) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, Ref<Direct3DTexture8>* texture) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT8* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT SetTexture(DWORD stage, const Ref<Direct3DBaseTexture8>& texture) = 0;
    virtual HRESULT SetStreamSource(UINT stream, const Ref<Direct3DVertexBuffer8>& buffer,
                                    UINT stride) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow,
                            const void* dirtyRegion) = 0;

    // Beyond Direct3D 8's own interface: the back buffer of the scene being built, for the text
    // drawing of the helper library, which writes within area alone (clipped to the buffer; x2, y2
    // exclusive, and may be empty). The area counts as drawn, as a triangle's pixels do. Refused
    // (D3DERR_INVALIDCALL) outside BeginScene/EndScene.
    virtual HRESULT GetSceneTarget(const RECT& area, SceneTarget* target) = 0;
};

class Direct3D8 : public Unknown {
public:
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT checkFormat) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                                 Ref<Direct3DDevice8>* device) = 0;
};

// The root object of the runtime.
class DirectX8 : public Unknown {
public:
    virtual HRESULT Direct3DCreate(Ref<Direct3D8>* d3d) = 0;
};

// Interface query from a texture to its base-texture view; fails with E_NOINTERFACE on an empty
// reference.
HRESULT QueryBaseTexture(const Ref<Direct3DTexture8>& texture, Ref<Direct3DBaseTexture8>* base);

// The software runtime's root object.
Ref<DirectX8> CreateSoftwareDirectX8();
