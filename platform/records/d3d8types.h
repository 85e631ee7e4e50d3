// The records, scalar types and constants of the Direct3D 8 platform, with the exact sizes and field
// orders that vertex buffers and callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using D3DCOLOR = std::uint32_t;  // packed 0xAARRGGBB

// A window handle is a 32-bit number, as in the presentation parameters; the windowing layer hands
// them out and the device looks its window up by it. 0 is no window.
using HWND = std::uint32_t;

struct D3DVECTOR {
    float x, y, z;
};

// Row-major; points are row vectors (v' = v * M); m[r][c] is (r + 1, c + 1).
struct D3DMATRIX {
    float m[4][4];
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};

struct D3DMATERIAL8 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

using D3DLIGHTTYPE = std::uint32_t;
inline constexpr D3DLIGHTTYPE D3DLIGHT_POINT = 1;
inline constexpr D3DLIGHTTYPE D3DLIGHT_SPOT = 2;
inline constexpr D3DLIGHTTYPE D3DLIGHT_DIRECTIONAL = 3;

struct D3DLIGHT8 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;  // full opening angle of the inner cone, radians
    float Phi;    // full opening angle of the outer cone, radians
};

using D3DFORMAT = std::uint32_t;
using D3DMULTISAMPLE_TYPE = std::uint32_t;
using D3DSWAPEFFECT = std::uint32_t;

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT FullScreen_PresentationInterval;
};

struct RECT {
    LONG left, top, right, bottom;
};

// Rectangles handed to Clear: the same four signed edges.
struct D3DRECT {
    LONG x1, y1, x2, y2;
};

struct D3DVIEWPORT8 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};

struct D3DLOCKED_RECT {
    INT Pitch;  // bytes from one row to the next
    void* pBits;
};

using D3DRESOURCETYPE = std::uint32_t;
using D3DPOOL = std::uint32_t;

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    UINT Width;
    UINT Height;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    DWORD FVF;
};

// π as a single, 3.1415927 (the single nearest to π): the bound of a spot light's cone, and every
// angle's π.
inline constexpr float kPi = 3.1415927f;

// The identity transform, every transform state's default.
inline constexpr D3DMATRIX kIdentityMatrix = {
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

static_assert(sizeof(D3DVECTOR) == 12);
static_assert(sizeof(D3DMATRIX) == 64);
static_assert(sizeof(D3DCOLORVALUE) == 16);
static_assert(sizeof(D3DMATERIAL8) == 68);
static_assert(offsetof(D3DMATERIAL8, Ambient) == 16 && offsetof(D3DMATERIAL8, Specular) == 32);
static_assert(offsetof(D3DMATERIAL8, Emissive) == 48 && offsetof(D3DMATERIAL8, Power) == 64);
static_assert(sizeof(D3DLIGHT8) == 104);
static_assert(offsetof(D3DLIGHT8, Diffuse) == 4 && offsetof(D3DLIGHT8, Specular) == 20);
static_assert(offsetof(D3DLIGHT8, Ambient) == 36 && offsetof(D3DLIGHT8, Position) == 52);
static_assert(offsetof(D3DLIGHT8, Direction) == 64 && offsetof(D3DLIGHT8, Range) == 76);
static_assert(offsetof(D3DLIGHT8, Falloff) == 80 && offsetof(D3DLIGHT8, Attenuation0) == 84);
static_assert(offsetof(D3DLIGHT8, Attenuation1) == 88 && offsetof(D3DLIGHT8, Attenuation2) == 92);
static_assert(offsetof(D3DLIGHT8, Theta) == 96 && offsetof(D3DLIGHT8, Phi) == 100);
static_assert(sizeof(D3DPRESENT_PARAMETERS) == 52);
static_assert(offsetof(D3DPRESENT_PARAMETERS, hDeviceWindow) == 24);
static_assert(offsetof(D3DPRESENT_PARAMETERS, AutoDepthStencilFormat) == 36);
static_assert(offsetof(D3DPRESENT_PARAMETERS, FullScreen_PresentationInterval) == 48);
static_assert(sizeof(RECT) == 16 && offsetof(RECT, bottom) == 12);
