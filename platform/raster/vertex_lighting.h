// Fixed-function per-vertex lighting in camera space: directional, point and spot lights with
// range, attenuation and cone, the global ambient level and the material's colour sources.
#pragma once

#include <array>
#include <cstdint>

#include "platform/raster/vector_math.h"

namespace raster {

// The lights the device offers.
inline constexpr unsigned kMaxLights = 8;

struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};

inline Colour ArgbToColour(std::uint32_t argb) {
    constexpr float kScale = 1.0f / 255.0f;
    return {float((argb >> 16) & 0xFF) * kScale, float((argb >> 8) & 0xFF) * kScale,
            float(argb & 0xFF) * kScale, float(argb >> 24) * kScale};
}

enum class LightType { Point = 1, Spot, Directional };

// A light in world space. Theta and Phi are the spot's full inner and outer cone angles.
struct Light {
    LightType type = LightType::Directional;
    Colour diffuse, ambient;
    Vec3 position;
    Vec3 direction;  // the way the light shines
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

struct LightSlot {
    Light light;
    bool enabled = false;
};

struct Material {
    Colour diffuse, ambient, emissive;
};

// Where a lit colour takes each of its material colours from.
enum class ColourSource { Material, VertexDiffuse, VertexSpecular };

// The lighting part of the device state, with the device's defaults: the material all zero, no
// global ambient, vertex colours used where the material-source states ask for them.
struct LightingState {
    Material material;
    std::uint32_t ambient = 0;  // the global ambient level, 0xAARRGGBB
    bool colorVertex = true;
    ColourSource diffuseSource = ColourSource::VertexDiffuse;
    ColourSource specularSource = ColourSource::VertexSpecular;
    ColourSource ambientSource = ColourSource::Material;
    ColourSource emissiveSource = ColourSource::Material;
    bool normalizeNormals = false;
    std::array<LightSlot, kMaxLights> lights{};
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
        LightType type = LightType::Directional;
        Vec3 position;   // point and spot
        Vec3 direction;  // directional: towards the light; spot: the way the spot points, unit
        Colour diffuse;
        Colour ambient;
        float range = 0;
        float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
        float cosHalfTheta = 1, cosHalfPhi = 1;
        float falloff = 0;
    };

    std::array<CameraLight, kMaxLights> lights_{};
    int count_ = 0;
    Colour globalAmbient_;
    Colour materialDiffuse_, materialAmbient_, materialEmissive_;
    bool diffuseFromVertex_ = false;
    bool ambientFromVertex_ = false;
    bool emissiveFromVertex_ = false;
};

}  // namespace raster
