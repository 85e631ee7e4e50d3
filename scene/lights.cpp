// The scene's material and lights, loaded into the device.
#include "scene/lights.h"

#include "scene/builders.h"

namespace scene {
namespace {
// π/6 and 5π/18 rounded to single precision (bit patterns 0x3F060A92 and 0x3F5F66F3).
constexpr float kSpotTheta = 0.52359879f;
constexpr float kSpotPhi = 0.87266463f;
}  // namespace

void SetupLights(Direct3DDevice8& device, D3DLIGHT8 (&lights)[kLightCount]) {
    using platform::ThrowIfFailed;
    const D3DCOLORVALUE white = {1, 1, 1, 1};
    // Specular and emissive stay zero, so the cube shows nothing but reflected ambient and diffuse
    // light.
    D3DMATERIAL8 material = {};
    material.Ambient = white;
    material.Diffuse = white;
    ThrowIfFailed(device.SetMaterial(&material), "SetMaterial");

    // The references write into the caller's array. Fields not assigned below, such as
    // Attenuation0, keep what the array held on entry.
    D3DLIGHT8& directional = lights[0];
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse.r = 1;
    directional.Diffuse.g = 1;
    directional.Diffuse.b = 1;
    directional.Direction = MakeVector(0, -1, 0);
    ThrowIfFailed(device.SetLight(0, &lights[0]), "SetLight(0)");

    D3DLIGHT8& point = lights[1];
    point.Type = D3DLIGHT_POINT;
    point.Position = MakeVector(5, 0, 2);
    point.Diffuse.b = 1;
    point.Range = 100;
    // With the other two attenuation terms at zero, brightness is scaled by 1 / (0.05·d): 1 at a
    // distance of 20, 5 at a distance of 4.
    point.Attenuation1 = 0.05f;
    ThrowIfFailed(device.SetLight(1, &lights[1]), "SetLight(1)");

    D3DLIGHT8& spot = lights[2];
    spot.Type = D3DLIGHT_SPOT;
    spot.Position = MakeVector(-4, 0, 0);
    spot.Range = 100;
    spot.Direction = MakeVector(1, 0, 0);
    // The inner cone of 30° is fully lit and must not be wider than the outer cone, 50°, where the
    // light ends.
    spot.Theta = kSpotTheta;
    spot.Phi = kSpotPhi;
    spot.Diffuse.g = 1;
    spot.Attenuation1 = 0.05f;
    ThrowIfFailed(device.SetLight(2, &lights[2]), "SetLight(2)");
}

}  // namespace scene
