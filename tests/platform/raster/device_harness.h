// A real software device on an off-screen window for the device and pipeline tests, with helpers to
// put vertices at exact screen positions and to read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/device.h"
#include "platform/raster/span_loop.h"
#include "platform/window/offscreen/offscreen_target.h"

namespace device_tests {

// XYZ | DIFFUSE: 16 bytes.
struct ColouredVertex {
    float x, y, z;
    D3DCOLOR colour;
};
inline constexpr DWORD kColouredFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// XYZ | NORMAL: 24 bytes.
struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
};
inline constexpr DWORD kNormalFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

// XYZ | DIFFUSE | TEX1: 24 bytes.
struct TexturedVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
inline constexpr DWORD kTexturedFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline D3DMATRIX Identity() {
    return kIdentityMatrix;
}

// Perspective camera looking along +z from zn to zf: view identity, projection with cot(fov/2) = 1,
// so x/w = x/z and y/w = y/z.
inline D3DMATRIX Perspective(float zn, float zf) {
    D3DMATRIX m = {};
    m.m[0][0] = 1;
    m.m[1][1] = 1;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

inline D3DPRESENT_PARAMETERS WindowedParameters(HWND window, UINT width, UINT height, bool depth) {
    D3DPRESENT_PARAMETERS p = {};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.hDeviceWindow = window;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = depth ? 1 : 0;
    p.AutoDepthStencilFormat = depth ? D3DFMT_D16 : D3DFMT_UNKNOWN;
    return p;
}

// A device made the public way: root → Direct3D8 → CreateDevice on an off-screen window.
class TestDevice {
public:
    explicit TestDevice(UINT width = 32, UINT height = 32, bool depth = true,
                        D3DSWAPEFFECT swap = D3DSWAPEFFECT_FLIP)
        : width_(width), height_(height) {
        Ref<Direct3D8> d3d;
        EXPECT_EQ(CreateSoftwareDirectX8()->Direct3DCreate(&d3d), D3D_OK);
        D3DPRESENT_PARAMETERS p = WindowedParameters(target.Handle(), width, height, depth);
        p.SwapEffect = swap;
        EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, target.Handle(),
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        software = dynamic_cast<SoftwareDevice*>(device.get());
    }

    // Screen position (pixels) to clip space under identity transforms: Xs = (1 + x)·W/2 and
    // Ys = (1 − y)·H/2, solved for x and y.
    float ClipX(float xs) const { return xs * 2.0f / float(width_) - 1.0f; }
    float ClipY(float ys) const { return 1.0f - ys * 2.0f / float(height_); }

    // Puts the vertices into a new buffer on stream 0 and sets their format.
    template <class Vertex>
    void Bind(const std::vector<Vertex>& vertices, DWORD fvf) {
        Ref<Direct3DVertexBuffer8> buffer;
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
        ASSERT_EQ(device->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_DEFAULT, &buffer), D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        ASSERT_EQ(device->SetVertexShader(fvf), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, buffer, sizeof(Vertex)), D3D_OK);
    }

    // Unlit drawing with identity transforms and no culling: vertices are given in clip space.
    void Flat2D() {
        ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    }

    void ClearAll(D3DCOLOR colour = 0, float z = 1.0f) {
        const DWORD flags =
            D3DCLEAR_TARGET | (software->Buffers().HasDepth() ? D3DCLEAR_ZBUFFER : 0);
        ASSERT_EQ(device->Clear(0, nullptr, flags, colour, z, 0), D3D_OK);
    }

    void Draw(D3DPRIMITIVETYPE type, UINT count, UINT start = 0) {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitive(type, start, count), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    WORD Pixel(int x, int y) const {
        return software->Buffers().Colour()[y * software->Buffers().Pitch() + x];
    }
    WORD Depth(int x, int y) const {
        return software->Buffers().Depth()[y * software->Buffers().Pitch() + x];
    }
    int Width() const { return int(width_); }
    int Height() const { return int(height_); }

    window::OffscreenTarget target;
    Ref<Direct3DDevice8> device;
    SoftwareDevice* software = nullptr;

private:
    UINT width_, height_;
};

// A device test run once on every processor target the span loop was compiled for and this
// processor runs, so that each target is held to the rules the test checks. A suite derives its
// fixture from this and instantiates it with ValuesIn(raster::SpanLoopTargets()), TargetName.
class OnEveryTarget : public ::testing::TestWithParam<raster::SpanLoopTarget> {
protected:
    void SetUp() override { raster::UseSpanLoopTarget(GetParam().bits); }
    void TearDown() override { raster::UseSpanLoopTarget(0); }
};

inline std::string TargetName(const ::testing::TestParamInfo<raster::SpanLoopTarget>& info) {
    return info.param.name;
}

// R5G6B5 of a colour given as floats, rounded to nearest: the rule worked by hand in each test.
inline WORD Rgb565(double r, double g, double b) {
    const auto q = [](double c, int top) {
        c = c < 0 ? 0 : (c > 1 ? 1 : c);
        return static_cast<unsigned>(std::floor(c * top + 0.5));
    };
    return static_cast<WORD>((q(r, 31) << 11) | (q(g, 63) << 5) | q(b, 31));
}

// A copy of the device's colour and depth buffers, every pending clear carried out.
struct BufferContents {
    std::vector<WORD> colour, depth;
};

inline BufferContents CaptureBuffers(const TestDevice& d) {
    const raster::Framebuffer& fb = d.software->Buffers();
    const std::size_t pixels = std::size_t(fb.Width()) * fb.Height();
    return {{fb.Colour(), fb.Colour() + pixels}, {fb.Depth(), fb.Depth() + pixels}};
}

}  // namespace device_tests
