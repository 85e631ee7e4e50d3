// The software device drawing the demo's frame at 640×480 on one thread: clear, the cube's 12 lit,
// textured triangles under each light, present to an off-screen window.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/window/present_target.h"

namespace {

// Times a whole frame of a lit, textured cube on the software device, once per light, beside a
// bare clear and copy of buffers of the same size. DemoFrame does its set-up in the constructor,
// so the timed loop holds nothing but Draw, which clears, draws inside one scene and presents.
// Cube lays its vertices out as the vertex format given to the device expects. When the loop ends,
// the last frame is read back from the off-screen window and its coloured pixels are counted, as a
// sign that something was drawn.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// The six faces of the cube of edge 2, each two triangles running clockwise seen from outside,
// each showing the whole texture.
std::vector<Vertex> Cube() {
    // A corner is normal ± right ± up, so the three must be perpendicular unit vectors for the
    // faces to meet at the cube's edges.
    struct Face {
        D3DVECTOR normal, right, up;
    };
    const Face faces[] = {{{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
                          {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                          {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    std::vector<Vertex> out;
    for (const Face& f : faces) {
        // s and t are each −1 or 1. The texture's v runs downwards, so (−1, 1) gets (0, 0) and (1,
        // −1) gets (1, 1).
        const auto corner = [&](float s, float t) {
            return Vertex{f.normal.x + s * f.right.x + t * f.up.x,
                          f.normal.y + s * f.right.y + t * f.up.y,
                          f.normal.z + s * f.right.z + t * f.up.z,
                          f.normal.x,
                          f.normal.y,
                          f.normal.z,
                          (s + 1) / 2,
                          (1 - t) / 2};
        };
        // Seen from outside along −normal, right × up points at the viewer (left-handed), so
        // (−1,−1) → (−1,1) → (1,1) runs clockwise.
        const Vertex a = corner(-1, -1), b = corner(-1, 1), c = corner(1, 1), d = corner(1, -1);
        // Both triangles share the diagonal a–c, repeated because the list has no indices: 6 faces
        // of 6 vertices make the 36 that Draw's 12 triangles need.
        out.insert(out.end(), {a, b, c, a, c, d});
    }
    return out;
}

class DemoFrame {
public:
    // light is both an index into the three descriptions below and the device's light slot, so it
    // must be 0, 1 or 2.
    explicit DemoFrame(int light) {
        Ref<Direct3D8> d3d;
        CreateSoftwareDirectX8()->Direct3DCreate(&d3d);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 640;
        p.BackBufferHeight = 480;
        p.BackBufferFormat = D3DFMT_R5G6B5;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
        p.hDeviceWindow = target_.Handle();
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D16;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, target_.Handle(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                          &p, &device_);
        // Must describe Vertex field for field: eight floats, 32 bytes. The device refuses a draw
        // whose stride differs from this format's size.
        device_->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        device_->SetRenderState(D3DRS_AMBIENT, 0x00202020);
        D3DMATRIX view, projection, world, rx, ry, rz;
        const D3DVECTOR eye{0, 5, 9}, at{0, 0, 0}, up{0, 1, 0};
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 3.1415927f / 4, 1.0f, 0.1f, 500.0f);
        const float angle = 30.0f * 3.1415927f / 180;
        D3DXMatrixRotationX(&rx, angle);
        D3DXMatrixRotationY(&ry, angle);
        D3DXMatrixRotationZ(&rz, angle);
        // With Direct3D's row vectors the left factor acts first, so the cube turns about x, then
        // y, then z.
        D3DXMatrixMultiply(&world, &rx, &ry);
        D3DXMatrixMultiply(&world, &world, &rz);
        device_->SetTransform(D3DTS_VIEW, &view);
        device_->SetTransform(D3DTS_PROJECTION, &projection);
        device_->SetTransform(D3DTS_WORLD, &world);
        D3DMATERIAL8 material = {};
        material.Diffuse = material.Ambient = {1, 1, 1, 1};
        device_->SetMaterial(&material);
        D3DLIGHT8 lights[3] = {};
        lights[0].Type = D3DLIGHT_DIRECTIONAL;
        lights[0].Diffuse = {1, 1, 1, 0};
        lights[0].Direction = {0, -1, 0};
        lights[1].Type = D3DLIGHT_POINT;
        lights[1].Diffuse = {0, 0, 1, 0};
        lights[1].Position = {5, 0, 2};
        lights[1].Range = 100;
        // SetLight refuses a point or spot light whose three attenuation factors are all zero, so
        // one has to be given.
        lights[1].Attenuation1 = 0.05f;
        lights[2].Type = D3DLIGHT_SPOT;
        lights[2].Diffuse = {0, 1, 0, 0};
        lights[2].Position = {-4, 0, 0};
        lights[2].Direction = {1, 0, 0};
        lights[2].Range = 100;
        lights[2].Attenuation1 = 0.05f;
        // The inner and outer cone angles in radians, 30° and 50°; the device requires Theta to be
        // no larger than Phi.
        lights[2].Theta = 0.52359879f;
        lights[2].Phi = 0.87266463f;
        device_->SetLight(light, &lights[light]);
        device_->LightEnable(light, 1);

        Ref<Direct3DTexture8> texture;
        // Level count 0 asks for the full mip chain, but only level 0 is filled here, and it is
        // the level the device draws from.
        device_->CreateTexture(128, 128, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        auto* texels = static_cast<WORD*>(locked.pBits);
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                // Squares of 16 texels alternate between white and a grey ramp: x = 4 gives
                // 0x0841, one step of red and blue and two of green. The index takes rows to be
                // 128 texels apart.
                texels[y * 128 + x] =
                    ((x / 16 + y / 16) & 1) ? 0xFFFF : static_cast<WORD>(x * 0x0841 / 4);
            }
        }
        texture->UnlockRect(0);
        QueryBaseTexture(texture, &texture_);

        const std::vector<Vertex> cube = Cube();
        const UINT bytes = static_cast<UINT>(cube.size() * sizeof(Vertex));
        device_->CreateVertexBuffer(bytes, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0,
                                    &buffer_);
        D3DXVertexBufferUpload(buffer_, 0, bytes, 0, cube.data());
    }

    // Present is refused inside a scene, so it has to follow EndScene. Depth is cleared to 1, the
    // far end, so that the cube passes the depth test.
    void Draw() {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device_->BeginScene();
        device_->SetTexture(0, texture_);
        device_->SetStreamSource(0, buffer_, sizeof(Vertex));
        device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12);
        device_->EndScene();
        device_->Present(nullptr, nullptr, 0, nullptr);
    }

    // Pixels that are not the clear colour in the last frame.
    int Covered() const {
        // Clear writes 0, so a drawn pixel that comes out black is not counted.
        int n = 0;
        for (WORD w : target_.Frame()) n += w != 0;
        return n;
    }

private:
    // Declared first and so destroyed last: the device's destructor still finds its window and can
    // make it let go of the frame.
    window::OffscreenTarget target_;
    Ref<Direct3DDevice8> device_;
    Ref<Direct3DBaseTexture8> texture_;
    Ref<Direct3DVertexBuffer8> buffer_;
};

void DemoFrameOnDevice(benchmark::State& state) {
    DemoFrame frame(static_cast<int>(state.range(0)));
    // Building the frame stays outside the loop, so neither device creation nor the texture fill
    // is timed.
    for (auto _ : state) frame.Draw();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["covered"] = frame.Covered();
}
BENCHMARK(DemoFrameOnDevice)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The floor: clearing both 16-bit buffers and copying the colour buffer once.
void MemoryFloor(benchmark::State& state) {
    std::vector<WORD> colour(640 * 480), depth(640 * 480), copy(640 * 480);
    for (auto _ : state) {
        std::memset(colour.data(), 0, colour.size() * 2);
        // Bytes of 0xFF make every 16-bit depth 0xFFFF, the farthest value.
        std::memset(depth.data(), 0xFF, depth.size() * 2);
        std::memcpy(copy.data(), colour.data(), colour.size() * 2);
        // Nothing reads the copy, so without these two calls the compiler could drop the writes
        // being timed.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MemoryFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
