// The D3DX 8 helpers: matrix and vector math, the vertex-buffer upload, and the helper object that
// makes fonts, draws text and loads textures from files.
#pragma once

#include <string>
#include <string_view>

#include "platform/d3d8/d3d8.h"
#include "platform/std_font/font_handle.h"

// Math helpers. The result comes first and may be the same record as an input. They cannot fail.
D3DMATRIX* D3DXMatrixIdentity(D3DMATRIX* out);
D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b);  // a · b
D3DMATRIX* D3DXMatrixRotationX(D3DMATRIX* out, float angle);
D3DMATRIX* D3DXMatrixRotationY(D3DMATRIX* out, float angle);
D3DMATRIX* D3DXMatrixRotationZ(D3DMATRIX* out, float angle);
D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at,
                              const D3DVECTOR* up);
D3DMATRIX* D3DXMatrixPerspectiveFovLH(D3DMATRIX* out, float fovY, float aspect, float zn, float zf);
D3DVECTOR* D3DXVec3Subtract(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Cross(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Normalize(D3DVECTOR* out, const D3DVECTOR* a);  // zero stays zero
float D3DXVec3Dot(const D3DVECTOR* a, const D3DVECTOR* b);

// Copies count bytes from source into the buffer at offset. A range past the buffer's end is
// refused with D3DERR_INVALIDCALL and copies nothing.
HRESULT D3DXVertexBufferUpload(const Ref<Direct3DVertexBuffer8>& buffer, UINT offset, UINT count,
                                DWORD flags, const void* source);

inline constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;

// Text-format flags.
inline constexpr DWORD DT_TOP = 0x0;
inline constexpr DWORD DT_LEFT = 0x0;
inline constexpr DWORD DT_CENTER = 0x1;
inline constexpr DWORD DT_RIGHT = 0x2;
inline constexpr DWORD DT_VCENTER = 0x4;
inline constexpr DWORD DT_BOTTOM = 0x8;
inline constexpr DWORD DT_WORDBREAK = 0x10;
inline constexpr DWORD DT_SINGLELINE = 0x20;
inline constexpr DWORD DT_EXPANDTABS = 0x40;
inline constexpr DWORD DT_NOCLIP = 0x100;
inline constexpr DWORD DT_EXTERNALLEADING = 0x200;
inline constexpr DWORD DT_CALCRECT = 0x400;
inline constexpr DWORD DT_NOPREFIX = 0x800;

// A font on a device, ready to draw text into the device's scene.
class D3DXFont : public Unknown {
public:
    // Draws text (UTF-8) inside rect; *height receives the height of the drawn text in pixels.
    virtual HRESULT DrawText(std::string_view text, const RECT* rect, DWORD format, D3DCOLOR color,
                             INT* height) = 0;
};

// Optional description of the file a texture was loaded from.
struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
};

class D3DX8 : public Unknown {
public:
    virtual HRESULT CreateFont(const Ref<Direct3DDevice8>& device, HFONT font,
                               Ref<D3DXFont>* result) = 0;
    virtual HRESULT DrawText(const Ref<D3DXFont>& font, D3DCOLOR color, std::string_view text,
                             RECT* rect, DWORD format, INT* height) = 0;
    virtual HRESULT CreateTextureFromFileEx(const Ref<Direct3DDevice8>& device,
                                            const std::string& path, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                            void* palette, Ref<Direct3DTexture8>* texture) = 0;
};

// The library's own helper object.
Ref<D3DX8> CreateD3DX8();

// The free forms behind the helper object.
HRESULT D3DXCreateFont(const Ref<Direct3DDevice8>& device, HFONT font, Ref<D3DXFont>* result);
HRESULT D3DXCreateTextureFromFileEx(const Ref<Direct3DDevice8>& device, const std::string& path,
                                    UINT width, UINT height, UINT mipLevels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                    D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                    Ref<Direct3DTexture8>* texture);
