// llvmpipe-program: the demo's cube drawn by Mesa's llvmpipe (fixed-function OpenGL through EGL's
// surfaceless platform) for as many frames as asked, as a process of its own, so that scripts/bench-program can time it beside the whole
// program (lesson01-capture) run for the same number of passes.
//
//   llvmpipe-program [--frames N]
//
// The scene (vertices, lights, material, matrices) comes from the demo's own set-up; each frame
// turns the cube as the frame loop does (0.1° a pass about x, y and z) under the directional light
// the demo starts with: clear, 12 lit textured triangles, and the picture read back into memory.
// llvmpipe takes its thread count from LP_NUM_THREADS, its own choice (one per core) when unset.
// Prints the renderer on standard error with --verbose; otherwise nothing, and exits 0.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/d3dx8/d3dx8.h"
#include "tests/reference/demo_device.h"
#include "tests/reference/gl_scene.h"

namespace {

constexpr int kUsageStatus = 64;
constexpr int kTextureSide = 128;  // the demo's texture size
constexpr int kLight = 0;          // the demo starts with the directional light
constexpr double kAngleStep = 0.1;
constexpr float kWrap = 360.0f;
constexpr float kHalfTurn = 180.0f;

int Usage() {
    std::fprintf(stderr, "usage: llvmpipe-program [--frames N] [--verbose]\n");
    return kUsageStatus;
}

// The world transform of a pass, formed exactly as the demo's frame loop forms it.
D3DMATRIX WorldAt(float angle) {
    const float theta =
        static_cast<float>(static_cast<double>(kPi) / static_cast<double>(kHalfTurn) *
                           static_cast<double>(angle));
    D3DMATRIX world, turn;
    D3DXMatrixIdentity(&world);
    D3DXMatrixRotationX(&turn, theta);
    D3DXMatrixMultiply(&world, &world, &turn);
    D3DXMatrixRotationY(&turn, theta);
    D3DXMatrixMultiply(&world, &world, &turn);
    D3DXMatrixRotationZ(&turn, theta);
    D3DXMatrixMultiply(&world, &world, &turn);
    return world;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 2000;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--verbose") {
            verbose = true;
        } else if (option == "--frames" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), frames);
            if (error != std::errc() || end != value.data() + value.size() || frames < 1) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }

    reference::SceneData scene;
    {
        // The demo's set-up on the software device, for the records it builds; it goes before
        // llvmpipe starts.
        std::string why;
        const std::unique_ptr<reference::DemoDevice> demo = reference::DemoDevice::Create(
            reference::MakeTestTexels(kTextureSide), kTextureSide, &why);
        if (!demo) {
            std::fprintf(stderr, "llvmpipe-program: %s\n", why.c_str());
            return 1;
        }
        scene = demo->Scene();
    }
    std::string why;
    const std::unique_ptr<reference::GlScene> llvmpipe =
        reference::GlScene::Create(scene, reference::GlScene::Format::Rgb565, &why);
    if (!llvmpipe) {
        std::fprintf(stderr, "llvmpipe-program: %s\n", why.c_str());
        return 1;
    }
    if (verbose) std::fprintf(stderr, "llvmpipe-program: %s\n", llvmpipe->Renderer().c_str());

    float angle = 0.0f;
    for (int frame = 0; frame < frames; ++frame) {
        angle = static_cast<float>(static_cast<double>(angle) + kAngleStep);
        if (angle >= kWrap) angle -= kWrap;
        llvmpipe->DrawFrame(WorldAt(angle), kLight);
    }
    return 0;
}
