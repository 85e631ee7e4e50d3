// Vertex fetch, transform and lighting. Lighting happens in camera space: the position goes through
// World·View, the normal through the inverse transpose of that matrix's 3×3 part, renormalised only
// when NORMALIZENORMALS asks for it.
#include "platform/raster/vertex_processing.h"

#include <cstring>

namespace raster {

// Walks the optional elements in their fixed order in memory, adding each one's size to a running
// offset that ends as the stride. Position, diffuse and texture without a normal give diffuse at
// 12, texture at 16 and a stride of 24.
std::optional<VertexFormat> VertexFormat::FromFvf(DWORD fvf) {
    constexpr DWORD kKnown = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    // An unrecognised bit could mean extra bytes in the vertex, which would make the later offsets
    // and the stride wrong, so the whole code is refused.
    if ((fvf & D3DFVF_XYZ) == 0 || (fvf & ~kKnown) != 0) return std::nullopt;
    VertexFormat f;
    unsigned offset = 12;
    if (fvf & D3DFVF_NORMAL) {
        f.hasNormal = true;
        f.normalOffset = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        f.hasDiffuse = true;
        f.diffuseOffset = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_TEX1) {
        f.hasTexture = true;
        f.textureOffset = offset;
        offset += 8;
    }
    f.stride = offset;
    return f;
}

void VertexProcessor::Prepare(const TransformState& transforms, const LightingState& lighting,
                              bool lightingOn) {
    worldView_ = Multiply(transforms.world, transforms.view);
    worldViewProjection_ = Multiply(worldView_, transforms.projection);
    normalMatrix_ = NormalMatrix(worldView_);
    lightingOn_ = lightingOn;
    normalize_ = lighting.normalizeNormals;
    // Lights are given in world space, so they take the view matrix alone, while vertices take
    // world·view; both then meet in camera space.
    if (lightingOn) lighting_.Prepare(lighting, transforms.view);
}

namespace {
Vec3 ReadVec3(const BYTE* p) {
    float f[3];
    // Copying bytes avoids assuming that the vertex data is aligned for floats.
    std::memcpy(f, p, sizeof f);
    return {f[0], f[1], f[2]};
}
}  // namespace

// Uses the matrices and lights of the last Prepare, which must come first; out needs room for
// count vertices. No divide by w happens here.
void VertexProcessor::Process(const BYTE* data, const VertexFormat& format, unsigned count,
                              ClipVertex* out) const {
    for (unsigned i = 0; i < count; ++i, data += format.stride) {
        const Vec3 position = ReadVec3(data);
        const Vec4 clip = TransformPoint(position, worldViewProjection_);
        ClipVertex& v = out[i];
        v.x = clip.x;
        v.y = clip.y;
        v.z = clip.z;
        v.w = clip.w;
        if (format.hasTexture) {
            float uv[2];
            std::memcpy(uv, data + format.textureOffset, sizeof uv);
            v.u = uv[0];
            v.v = uv[1];
        } else {
            v.u = v.v = 0;
        }
        Colour diffuse{1, 1, 1, 1};  // a vertex without a colour counts as 0xFFFFFFFF
        if (format.hasDiffuse) {
            D3DCOLOR argb;
            std::memcpy(&argb, data + format.diffuseOffset, sizeof argb);
            diffuse = ArgbToColour(argb);
        }
        if (lightingOn_) {
            const Vec4 camera = TransformPoint(position, worldView_);
            // Without a normal, lighting still runs with N·L taken as 0.
            Vec3 normal{};
            if (format.hasNormal) {
                normal = TransformDirection(ReadVec3(data + format.normalOffset), normalMatrix_);
                if (normalize_) normal = Normalize(normal);
            }
            // Light returns by value, so diffuse can be both its input and the target. A null
            // pointer makes it use the material colours instead of the white default.
            diffuse = lighting_.Light({camera.x, camera.y, camera.z}, normal,
                                      format.hasDiffuse ? &diffuse : nullptr);
        }
        // Alpha is dropped, since ClipVertex has no field for it.
        v.r = diffuse.r;
        v.g = diffuse.g;
        v.b = diffuse.b;
    }
}

}  // namespace raster
