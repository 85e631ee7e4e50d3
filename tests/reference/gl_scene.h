// An independent renderer of the demo's scene: Mesa's fixed-function OpenGL on llvmpipe, through
// EGL's surfaceless platform into an off-screen framebuffer, fed the same vertices, lights,
// material, matrices and texels as the software device, with every convention mapped onto the
// device's (see gl_scene.cpp for the mapping).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/records/d3d8types.h"
#include "scene/cube_vertex.h"

namespace reference {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

// Everything the picture is made from, in the device's own records and conventions.
struct SceneData {
    CubeVertex vertices[36] = {};  // a list of 12 triangles, clockwise seen from outside
    D3DLIGHT8 lights[3] = {};
    D3DMATERIAL8 material = {};
    D3DCOLOR ambient = 0;  // the global ambient level, 0xAARRGGBB
    D3DMATRIX view = {};
    D3DMATRIX projection = {};
    int textureSide = 0;       // a square texture
    std::vector<WORD> texels;  // R5G6B5, row 0 first (v = 0 at the top)
};

class GlScene {
public:
    // The colour buffer llvmpipe renders into, beside a 16-bit depth buffer. Rgba8 keeps 8 bits per
    // channel, which are then rounded to R5G6B5 as the device rounds; Rgb565 is llvmpipe writing
    // 5-6-5 itself (it truncates).
    enum class Format { Rgba8, Rgb565 };

    // Null, with the reason in *why, when there is no llvmpipe context with an off-screen
    // framebuffer of this format. The renderer is always Mesa's llvmpipe, whatever graphics
    // processor the machine has: this sets LIBGL_ALWAYS_SOFTWARE=1 and GALLIUM_DRIVER=llvmpipe in
    // the environment before EGL starts, and refuses any other renderer. The context is made
    // current on the calling thread whenever the scene draws.
    static std::unique_ptr<GlScene> Create(const SceneData& scene, Format format, std::string* why);
    ~GlScene();
    GlScene(const GlScene&) = delete;
    GlScene& operator=(const GlScene&) = delete;

    // Draws one frame: clear to black and depth 1, then the cube under world with only activeLight
    // (0..2) switched on; returns when the picture has been read back into memory.
    void DrawFrame(const D3DMATRIX& world, int activeLight);

    // The last frame as R5G6B5, 640 × 480, row 0 at the top of the screen.
    std::vector<WORD> Frame() const;

    // GL_RENDERER, to show which rasteriser answered ("llvmpipe (...)").
    const std::string& Renderer() const { return renderer_; }

private:
    struct Context;
    GlScene(const SceneData& scene, Format format, std::unique_ptr<Context> context);
    bool MakeCurrent() const;
    void SetUpState();

    SceneData scene_;
    Format format_;
    // The last frame as glReadPixels gives it: OpenGL's bottom row first, which the clip-space
    // fix-up makes the device's top row.
    std::vector<unsigned char> buffer_;
    std::unique_ptr<Context> context_;
    std::string renderer_;
};

}  // namespace reference
