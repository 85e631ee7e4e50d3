// Drawing and presenting one frame: the lit, textured cube on black and the three overlay lines.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx8/d3dx8.h"

namespace render {

// What a frame is drawn from; textRect is the form's rectangle of the overlay line being drawn.
struct FrameInputs {
    Direct3DDevice8& device;
    D3DX8& helper;
    const Ref<Direct3DTexture8>& texture;
    const Ref<Direct3DVertexBuffer8>& vertexBuffer;
    const Ref<D3DXFont>& font;
    RECT& textRect;
    std::int16_t framesPerSecond;
    std::int16_t activeLight;
};

// Clears, draws the cube and the overlay, and presents. A failing call is raised
// (platform::PlatformError).
void Render(const FrameInputs& frame);

}  // namespace render
