// Per-vertex lighting by the fixed-function formulas: attenuation 1/(a0 + a1·d + a2·d²) with no
// clamp per light, nothing at all beyond Range, the spot cone between Theta/2 and Phi/2 raised to
// Falloff, and only the summed colour clamped to [0, 1].
#include "platform/raster/vertex_lighting.h"

#include <algorithm>
#include <cmath>

#include "platform/raster/pixel_rules-inl.h"

namespace raster {

void VertexLighting::Prepare(const LightingState& state, const D3DMATRIX& view) {
    count_ = 0;
    for (const LightSlot& slot : state.lights) {
        if (!slot.enabled) continue;
        const raster::Light& l = slot.light;
        CameraLight& c = lights_[count_++];
        c.type = l.type;
        c.diffuse = l.diffuse;
        c.ambient = l.ambient;
        c.range = l.range;
        c.attenuation0 = l.attenuation0;
        c.attenuation1 = l.attenuation1;
        c.attenuation2 = l.attenuation2;
        c.falloff = l.falloff;
        // Theta and Phi are full cone angles, halved before taking cosines.
        c.cosHalfTheta = std::cos(l.theta * 0.5f);
        c.cosHalfPhi = std::cos(l.phi * 0.5f);
        const Vec4 p = TransformPoint(l.position, view);
        c.position = {p.x, p.y, p.z};
        const Vec3 d = Normalize(TransformDirection(l.direction, view));
        // A directional light shines along Direction, so the way to the light is its negation.
        c.direction = l.type == LightType::Directional ? -d : d;
    }
    globalAmbient_ = ArgbToColour(state.ambient);
    materialDiffuse_ = state.material.diffuse;
    materialAmbient_ = state.material.ambient;
    materialEmissive_ = state.material.emissive;
    // A colour source naming the vertex diffuse colour takes it only when the vertex has one
    // (checked per vertex); COLOR2 names the vertex specular colour, which no format here carries.
    diffuseFromVertex_ = state.colorVertex && state.diffuseSource == ColourSource::VertexDiffuse;
    ambientFromVertex_ = state.colorVertex && state.ambientSource == ColourSource::VertexDiffuse;
    emissiveFromVertex_ = state.colorVertex && state.emissiveSource == ColourSource::VertexDiffuse;
}

Colour VertexLighting::Light(Vec3 position, Vec3 normal, const Colour* vertexDiffuse) const {
    Colour sumA{}, sumD{};
    for (int i = 0; i < count_; ++i) {
        const CameraLight& light = lights_[i];
        Vec3 toLight = light.direction;
        float factor = 1.0f;  // Att · Spot
        if (light.type != LightType::Directional) {
            const Vec3 offset = light.position - position;
            const float d = Length(offset);
            if (d > light.range)
                continue;  // beyond Range the light gives nothing, ambient included
            toLight = Normalize(offset);
            factor =
                1.0f / (light.attenuation0 + light.attenuation1 * d + light.attenuation2 * d * d);
            if (light.type == LightType::Spot) {
                const float rho = Dot(light.direction, -toLight);
                if (rho <= light.cosHalfPhi) continue;  // outside the outer cone: 0, ambient too
                if (rho <= light.cosHalfTheta) {
                    const float t =
                        (rho - light.cosHalfPhi) / (light.cosHalfTheta - light.cosHalfPhi);
                    factor *= std::pow(t, light.falloff);
                }
            }
        }
        sumA.r += factor * light.ambient.r;
        sumA.g += factor * light.ambient.g;
        sumA.b += factor * light.ambient.b;
        // N·L is clamped at 0, so a light behind the surface adds no diffuse colour.
        const float nDotL = std::max(Dot(normal, toLight), 0.0f) * factor;
        sumD.r += light.diffuse.r * nDotL;
        sumD.g += light.diffuse.g * nDotL;
        sumD.b += light.diffuse.b * nDotL;
    }
    const bool fromVertex = vertexDiffuse != nullptr;
    const Colour& cd = diffuseFromVertex_ && fromVertex ? *vertexDiffuse : materialDiffuse_;
    const Colour& ca = ambientFromVertex_ && fromVertex ? *vertexDiffuse : materialAmbient_;
    const Colour& ce = emissiveFromVertex_ && fromVertex ? *vertexDiffuse : materialEmissive_;
    const auto channel = [](float e, float a, float ga, float sa, float d, float sd) {
        return Saturate(e + a * (ga + sa) + d * sd);
    };
    return {channel(ce.r, ca.r, globalAmbient_.r, sumA.r, cd.r, sumD.r),
            channel(ce.g, ca.g, globalAmbient_.g, sumA.g, cd.g, sumD.g),
            channel(ce.b, ca.b, globalAmbient_.b, sumA.b, cd.b, sumD.b), cd.a};
}

}  // namespace raster
