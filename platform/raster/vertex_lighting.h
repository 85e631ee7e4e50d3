// Fixed-function per-vertex lighting in camera space: directional, point and spot lights with
// range, attenuation and cone, the global ambient level and the material's colour sources.
#pragma once

#include <array>

#include "platform/d3d8/d3d8constants.h"
#include "platform/raster/vector_math.h"

namespace raster {

struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};

inline Colour ToColour(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b, c.a};
}

inline Colour ArgbToColour(D3DCOLOR argb) {
    constexpr float kScale = 1.0f / 255.0f;
    return {float((argb >> 16) & 0xFF) * kScale, float((argb >> 8) & 0xFF) * kScale,
            float(argb & 0xFF) * kScale, float(argb >> 24) * kScale};
}

struct LightSlot {
    D3DLIGHT8 light{};
    bool enabled = false;
};

// The lighting part of the device state, with the device's defaults: the material all zero, no
// global ambient, vertex colours used where the material-source states ask for them.
struct LightingState {
    D3DMATERIAL8 material{};
    D3DCOLOR ambient = 0;  // D3DRS_AMBIENT
    bool colorVertex = true;
    DWORD diffuseSource = D3DMCS_COLOR1;
    DWORD specularSource = D3DMCS_COLOR2;
    DWORD ambientSource = D3DMCS_MATERIAL;
    DWORD emissiveSource = D3DMCS_MATERIAL;
    bool normalizeNormals = false;
    std::array<LightSlot, kMaxActiveLights> lights{};
};

// The enabled lights carried into camera space once per draw, then applied to each vertex.
class VertexLighting {
public:
    void Prepare(const LightingState& state, const D3DMATRIX& view);

    // position and normal in camera space; vertexDiffuse is null when the vertex carries no colour.
    // Returns the lit diffuse colour: clamp01(Ce + Ca·(Ga + Σ Att·Spot·La) + Cd·Σ
    // Ld·(N·L)·Att·Spot), alpha from the diffuse source.
    Colour Light(Vec3 position, Vec3 normal, const Colour* vertexDiffuse) const;

private:
    struct CameraLight {
        D3DLIGHTTYPE type = D3DLIGHT_DIRECTIONAL;
        Vec3 position;   // point and spot
        Vec3 direction;  // directional: towards the light; spot: the way the spot points, unit
        Colour diffuse;
        Colour ambient;
        float range = 0;
        float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
        float cosHalfTheta = 1, cosHalfPhi = 1;
        float falloff = 0;
    };

    std::array<CameraLight, kMaxActiveLights> lights_{};
    int count_ = 0;
    Colour globalAmbient_;
    Colour materialDiffuse_, materialAmbient_, materialEmissive_;
    bool diffuseFromVertex_ = false;
    bool ambientFromVertex_ = false;
    bool emissiveFromVertex_ = false;
};

}  // namespace raster
