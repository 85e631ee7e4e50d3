// The scene's one material and its three lights: a white directional light from above, a blue point
// light and a green spot light.
#pragma once

#include "platform/d3d8/d3d8.h"

namespace scene {

inline constexpr int kLightCount = 3;

// Sets the material, fills lights and loads them into the device's slots 0 to 2, left switched off.
// A failing call is raised (platform::PlatformError).
void SetupLights(Direct3DDevice8& device, D3DLIGHT8 (&lights)[kLightCount]);

}  // namespace scene
