// The device front: argument checks with their result codes and reasons, the stored state, and the
// hand-over of draws, clears and presents to the raster pipeline and the window.
#include "platform/d3d8/device.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <new>
#include <span>
#include <string>

#include "platform/d3d8/present_target.h"
#include "platform/raster/vector_math.h"

namespace {

// Implements the device's calls as checks followed by changes of state: a setter refuses bad
// arguments with a result code and a reason before it stores anything, so a refused call leaves
// the device as it was. Render states, lights, material and viewport are kept twice, in Direct3D's
// form for the getters and converted in pipelineState_ for the engine. Between BeginScene and
// EndScene, DrawPrimitive joins the vertex format, stream 0 and texture 0 with that state and has
// the raster pipeline draw into framebuffer_. Present, outside a scene, hands the colour buffer to
// a window and says what changed since the frame it showed last.
constexpr DWORD FloatBits(float f) {
    return std::bit_cast<DWORD>(f);
}

// Being listed in the table is what makes a state known: the constructor marks each entry, and
// SetRenderState and GetRenderState refuse the rest. state is used as an array index, so it must
// lie below kRenderStateCount.
struct RenderStateDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Every render state this device stores, with the value a new device starts with. ZENABLE and
// SOFTWAREVERTEXPROCESSING depend on how the device was made and are set in the constructor.
constexpr RenderStateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_LINEPATTERN, 0},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_LASTPIXEL, 1},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, 0},
    {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_FOGENABLE, 0},
    {D3DRS_SPECULARENABLE, 0},
    {D3DRS_ZVISIBLE, 0},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, 0},
    {D3DRS_FOGSTART, FloatBits(0.0f)},
    {D3DRS_FOGEND, FloatBits(1.0f)},
    {D3DRS_FOGDENSITY, FloatBits(1.0f)},
    {D3DRS_EDGEANTIALIAS, 0},
    {D3DRS_ZBIAS, 0},
    {D3DRS_RANGEFOGENABLE, 0},
    {D3DRS_STENCILENABLE, 0},
    {D3DRS_STENCILFAIL, 1},   // KEEP
    {D3DRS_STENCILZFAIL, 1},  // KEEP
    {D3DRS_STENCILPASS, 1},   // KEEP
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP0 + 1, 0},
    {D3DRS_WRAP0 + 2, 0},
    {D3DRS_WRAP0 + 3, 0},
    {D3DRS_WRAP0 + 4, 0},
    {D3DRS_WRAP0 + 5, 0},
    {D3DRS_WRAP0 + 6, 0},
    {D3DRS_WRAP0 + 7, 0},
    {D3DRS_CLIPPING, 1},
    {D3DRS_LIGHTING, 1},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, 0},
    {D3DRS_COLORVERTEX, 1},
    {D3DRS_LOCALVIEWER, 1},
    {D3DRS_NORMALIZENORMALS, 0},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_SOFTWAREVERTEXPROCESSING, 0},
    {D3DRS_POINTSIZE, FloatBits(1.0f)},
    {D3DRS_POINTSIZE_MIN, FloatBits(0.0f)},
    {D3DRS_POINTSPRITEENABLE, 0},
    {D3DRS_POINTSCALEENABLE, 0},
    {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
    {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
    {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, 1},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_PATCHSEGMENTS, FloatBits(1.0f)},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
    {D3DRS_COLORWRITEENABLE, 0x0F},
    {D3DRS_TWEENFACTOR, FloatBits(0.0f)},
    {D3DRS_BLENDOP, 1},  // ADD
};

// The largest vertex buffer this device makes.
constexpr UINT kMaxVertexBufferBytes = 64u << 20;

// Returns the code that Fail gives back, so a check can refuse in one return statement. The reason
// reads like "SetLight: no light".
HRESULT Invalid(const char* operation, const std::string& why) {
    return platform::Fail(D3DERR_INVALIDCALL, std::string(operation) + ": " + why);
}

// Takes 64 bits so that vertex sums beyond the 32-bit range are reported in full.
std::string Number(std::uint64_t value) {
    return std::to_string(value);
}

// The values the honoured enumerated states accept; others are refused, leaving the state as it
// was.
bool ValueAccepted(D3DRENDERSTATETYPE state, DWORD value) {
    // DWORD is unsigned, so an enumeration that starts at 0 needs only its upper bound; those that
    // start at 1 are checked at both ends.
    switch (state) {
        case D3DRS_ZENABLE: return value <= D3DZB_USEW;
        case D3DRS_FILLMODE: return value >= D3DFILL_POINT && value <= D3DFILL_SOLID;
        case D3DRS_SHADEMODE: return value >= D3DSHADE_FLAT && value <= D3DSHADE_PHONG;
        case D3DRS_CULLMODE: return value >= D3DCULL_NONE && value <= D3DCULL_CCW;
        // All three share the comparison range 1 to 8. ToDepthFunction casts without a check and
        // relies on this one for ZFUNC.
        case D3DRS_ZFUNC:
        case D3DRS_ALPHAFUNC:
        case D3DRS_STENCILFUNC: return value >= D3DCMP_NEVER && value <= D3DCMP_ALWAYS;
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE: return value <= D3DMCS_COLOR2;
        // Switches, colours and the states that are merely stored take any value; a blend factor,
        // for instance, is kept and read back but not judged.
        default: return true;
    }
}

// D3DCMP_NEVER … D3DCMP_ALWAYS are 1 … 8 in the engine's order; value is one of them (checked by
// ValueAccepted).
raster::DepthFunction ToDepthFunction(DWORD value) {
    // Pins both ends of the range and one value between, so renumbering either enumeration there
    // stops the build instead of changing the depth test.
    static_assert(D3DCMP_NEVER == DWORD(raster::DepthFunction::Never) &&
                  D3DCMP_LESSEQUAL == DWORD(raster::DepthFunction::LessEqual) &&
                  D3DCMP_ALWAYS == DWORD(raster::DepthFunction::Always));
    return static_cast<raster::DepthFunction>(value);
}

// D3DMCS_MATERIAL, COLOR1, COLOR2 are 0, 1, 2 (checked by ValueAccepted).
raster::ColourSource ToColourSource(DWORD value) {
    // The cast below holds only while the two enumerations agree, and here all three values are
    // compared.
    static_assert(D3DMCS_MATERIAL == DWORD(raster::ColourSource::Material) &&
                  D3DMCS_COLOR1 == DWORD(raster::ColourSource::VertexDiffuse) &&
                  D3DMCS_COLOR2 == DWORD(raster::ColourSource::VertexSpecular));
    return static_cast<raster::ColourSource>(value);
}

raster::Colour ToColour(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b, c.a};
}

// The engine's material has no specular colour or power; those stay in material_, where
// GetMaterial finds them.
raster::Material ToMaterial(const D3DMATERIAL8& m) {
    return {ToColour(m.Diffuse), ToColour(m.Ambient), ToColour(m.Emissive)};
}

// l has a known type (checked by SetLight).
raster::Light ToLight(const D3DLIGHT8& l) {
    // SetLight and LightEnable check an index against kMaxActiveLights and then use it on the
    // engine's light array, so the two limits must be equal.
    static_assert(kMaxActiveLights == raster::kMaxLights);
    raster::Light light;
    // Whatever is neither point nor spot becomes directional, which is why the type has to be
    // checked before this call. The specular colour is not carried over.
    light.type = l.Type == D3DLIGHT_POINT  ? raster::LightType::Point
                 : l.Type == D3DLIGHT_SPOT ? raster::LightType::Spot
                                           : raster::LightType::Directional;
    light.diffuse = ToColour(l.Diffuse);
    light.ambient = ToColour(l.Ambient);
    light.position = raster::ToVec3(l.Position);
    light.direction = raster::ToVec3(l.Direction);
    light.range = l.Range;
    light.falloff = l.Falloff;
    light.attenuation0 = l.Attenuation0;
    light.attenuation1 = l.Attenuation1;
    light.attenuation2 = l.Attenuation2;
    light.theta = l.Theta;
    light.phi = l.Phi;
    return light;
}

// ValueAccepted lets only the three cull modes through, so the default branch stands for
// D3DCULL_CCW.
raster::CullMode ToCullMode(DWORD value) {
    switch (value) {
        case D3DCULL_NONE: return raster::CullMode::None;
        case D3DCULL_CW: return raster::CullMode::Clockwise;
        default: return raster::CullMode::CounterClockwise;
    }
}

// One infinite or NaN channel is enough to refuse the colour.
bool Finite(const D3DCOLORVALUE& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

}  // namespace

// Fills the stored states from the table, overrides the two that depend on the set-up, and only
// then passes them all to the pipeline state, so that both copies start out equal.
SoftwareDevice::SoftwareDevice(const SoftwareDeviceSetup& setup)
    : setup_(setup),
      framebuffer_(static_cast<int>(setup.width), static_cast<int>(setup.height),
                   setup.depthBuffer) {
    for (const RenderStateDefault& d : kRenderStateDefaults) {
        knownRenderState_[d.state] = true;
        renderStates_[d.state] = d.value;
    }
    // ZENABLE starts TRUE when the device was made with a depth buffer.
    renderStates_[D3DRS_ZENABLE] = setup.depthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
    // ApplyRenderState has no case for this state; it is kept so that GetRenderState can tell how
    // the device was made.
    renderStates_[D3DRS_SOFTWAREVERTEXPROCESSING] = setup.softwareVertexProcessing ? 1 : 0;
    // Must come after the two overrides above, or the engine would start with the table's
    // depth-test setting. Numbers the table does not list are skipped.
    for (DWORD s = 0; s < kRenderStateCount; ++s) {
        if (knownRenderState_[s]) ApplyRenderState(s, renderStates_[s]);
    }
    // These matrices are stored for GetTransform alone; they are not part of pipelineState_, which
    // is what a draw receives.
    for (auto& m : textureTransforms_) m = kIdentityMatrix;
    for (auto& m : extraWorld_) m = kIdentityMatrix;
    // The viewport covers the whole render target, depth 0 to 1.
    viewport_ = {0, 0, setup.width, setup.height, 0.0f, 1.0f};
    // The same rectangle in the engine's form. SetViewport later writes both copies together.
    pipelineState_.viewport = {0, 0, int(setup.width), int(setup.height), 0.0f, 1.0f};
}

SoftwareDevice::~SoftwareDevice() {
    // The window may already be gone; it is looked up, never held.
    if (platform::PresentTarget* target = platform::FindWindow(setup_.window)) {
        // A flipping device may have let its window keep a pointer to the last frame. The window
        // must drop it here, while framebuffer_, destroyed after this body, still owns the pixels.
        target->ReleaseScreen();
    }
}

// Translates one stored state into the engine's terms; the constructor and SetRenderState both go
// through it. The value must already be acceptable, because ToDepthFunction and ToColourSource
// cast unchecked. The table's defaults arrive without ValueAccepted, so a new entry there has to
// hold a valid value.
void SoftwareDevice::ApplyRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    raster::PipelineState& p = pipelineState_;
    switch (state) {
        // USEW (w-buffering) is not offered; it tests z like TRUE.
        case D3DRS_ZENABLE: p.raster.depthTest = value != D3DZB_FALSE; break;
        // Any non-zero value switches a flag on, while the stored state keeps the exact number: 5
        // turns depth writes on and reads back as 5.
        case D3DRS_ZWRITEENABLE: p.raster.depthWrite = value != 0; break;
        case D3DRS_ZFUNC: p.raster.depthFunction = ToDepthFunction(value); break;
        case D3DRS_CULLMODE: p.raster.cullMode = ToCullMode(value); break;
        // PHONG is shaded as GOURAUD.
        case D3DRS_SHADEMODE: p.flatShading = value == D3DSHADE_FLAT; break;
        case D3DRS_LIGHTING: p.lightingOn = value != 0; break;
        case D3DRS_AMBIENT: p.lighting.ambient = value; break;
        case D3DRS_NORMALIZENORMALS: p.lighting.normalizeNormals = value != 0; break;
        case D3DRS_COLORVERTEX: p.lighting.colorVertex = value != 0; break;
        case D3DRS_DIFFUSEMATERIALSOURCE: p.lighting.diffuseSource = ToColourSource(value); break;
        case D3DRS_SPECULARMATERIALSOURCE:
            p.lighting.specularSource = ToColourSource(value);
            break;
        case D3DRS_AMBIENTMATERIALSOURCE: p.lighting.ambientSource = ToColourSource(value); break;
        case D3DRS_EMISSIVEMATERIALSOURCE: p.lighting.emissiveSource = ToColourSource(value); break;
        // TODO: FILLMODE POINT/WIREFRAME, SPECULARENABLE, fog, alpha test and blending are stored
        // but draw as their defaults; the system never changes them.
        default: break;
    }
}

// The handle is read as a vertex format code. The stride is compared with the format only when
// drawing, so this call and SetStreamSource may come in either order, and a refused code leaves
// the former format in force.
HRESULT SoftwareDevice::SetVertexShader(DWORD handle) {
    auto format = raster::VertexFormat::FromFvf(handle);
    if (!format) {
        return Invalid("SetVertexShader",
                       "vertex format " + Number(handle) +
                           " not drawn by this device (XYZ with optional NORMAL, DIFFUSE, TEX1)");
    }
    format_ = format;
    return D3D_OK;
}

HRESULT SoftwareDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The bound is tested first because the second test uses state as an array index.
    if (state >= kRenderStateCount || !knownRenderState_[state]) {
        return Invalid("SetRenderState", "no render state " + Number(state));
    }
    if (!ValueAccepted(state, value)) {
        return Invalid("SetRenderState",
                       "value " + Number(value) + " not valid for render state " + Number(state));
    }
    // Both copies change together; writing only one would let GetRenderState report something
    // other than what is drawn.
    renderStates_[state] = value;
    ApplyRenderState(state, value);
    return D3D_OK;
}

// Returns the value as it was set, not how it is honoured: D3DZB_USEW reads back unchanged
// although the engine tests z as for TRUE.
HRESULT SoftwareDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr) return Invalid("GetRenderState", "no place for the value");
    if (state >= kRenderStateCount || !knownRenderState_[state]) {
        return Invalid("GetRenderState", "no render state " + Number(state));
    }
    *value = renderStates_[state];
    return D3D_OK;
}

namespace {
// D3DTS_TEXTURE0..7 are 16..23; D3DTS_WORLD1..3 are 257..259.
constexpr D3DTRANSFORMSTATETYPE kTexture0 = 16;
}  // namespace

// Gives SetTransform and GetTransform one mapping from state number to matrix, or null for a
// number that has none. World, view and projection live in pipelineState_, so a write through the
// returned pointer takes effect at the next draw.
D3DMATRIX* SoftwareDevice::TransformSlot(D3DTRANSFORMSTATETYPE state) {
    raster::TransformState& t = pipelineState_.transforms;
    if (state == D3DTS_WORLD) return &t.world;
    if (state == D3DTS_VIEW) return &t.view;
    if (state == D3DTS_PROJECTION) return &t.projection;
    // State 18, for example, is the third texture matrix, index 2.
    if (state >= kTexture0 && state < kTexture0 + 8) return &textureTransforms_[state - kTexture0];
    // D3DTS_WORLD itself was answered above, so the extra matrices begin one past it: state 258
    // gives index 1.
    if (state > D3DTS_WORLD && state <= D3DTS_WORLD + 3) {
        return &extraWorld_[state - D3DTS_WORLD - 1];
    }
    return nullptr;
}

// The matrix is copied, so the caller may reuse its own at once. Its elements are not checked.
HRESULT SoftwareDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (matrix == nullptr) return Invalid("SetTransform", "no matrix");
    D3DMATRIX* slot = TransformSlot(state);
    if (slot == nullptr) return Invalid("SetTransform", "no transform state " + Number(state));
    *slot = *matrix;
    return D3D_OK;
}

HRESULT SoftwareDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix == nullptr) return Invalid("GetTransform", "no place for the matrix");
    const D3DMATRIX* slot = TransformSlot(state);
    if (slot == nullptr) return Invalid("GetTransform", "no transform state " + Number(state));
    *matrix = *slot;
    return D3D_OK;
}

HRESULT SoftwareDevice::SetViewport(const D3DVIEWPORT8* viewport) {
    if (viewport == nullptr) return Invalid("SetViewport", "no viewport");
    const D3DVIEWPORT8& v = *viewport;
    // The sums are made in 64 bits because they could wrap in 32: X = 0xFFFFFFFF with Width = 2
    // would add up to 1 and pass.
    if (v.Width == 0 || v.Height == 0 || std::uint64_t{v.X} + v.Width > setup_.width ||
        std::uint64_t{v.Y} + v.Height > setup_.height) {
        return Invalid("SetViewport", "rectangle empty or outside the render target");
    }
    // Written as a negated condition so that a NaN, for which every comparison is false, is
    // refused as well.
    if (!(v.MinZ >= 0.0f && v.MaxZ <= 1.0f && v.MinZ <= v.MaxZ)) {
        return Invalid("SetViewport", "depth range outside 0 <= MinZ <= MaxZ <= 1");
    }
    viewport_ = v;
    // The conversions to int follow the bounds check, which keeps all four numbers within the
    // render target. Clear takes its limits from this copy too.
    pipelineState_.viewport = {int(v.X), int(v.Y), int(v.Width), int(v.Height), v.MinZ, v.MaxZ};
    return D3D_OK;
}

HRESULT SoftwareDevice::GetViewport(D3DVIEWPORT8* viewport) {
    if (viewport == nullptr) return Invalid("GetViewport", "no place for the viewport");
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT SoftwareDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                           Ref<Direct3DVertexBuffer8>* buffer) {
    if (buffer == nullptr) return Invalid("CreateVertexBuffer", "no place for the buffer");
    if (length == 0) return Invalid("CreateVertexBuffer", "length 0");
    if (length > kMaxVertexBufferBytes) {
        return Invalid("CreateVertexBuffer",
                       "length " + Number(length) + " beyond the 64 MiB this device makes");
    }
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) {
        return Invalid("CreateVertexBuffer", "render-target or depth usage on a vertex buffer");
    }
    // The pools count up from 0, so one upper bound covers them all.
    if (pool > D3DPOOL_SYSTEMMEM) return Invalid("CreateVertexBuffer", "no pool " + Number(pool));
    // A buffer with a vertex format must hold at least one such vertex.
    if (fvf != 0) {
        // With position, normal and one texture coordinate pair, a vertex takes 32 bytes, so a
        // length of 31 is refused. A format that FromFvf does not know is not measured, and the
        // buffer is still made.
        if (auto format = raster::VertexFormat::FromFvf(fvf); format && length < format->stride) {
            return Invalid("CreateVertexBuffer", "shorter than one vertex of its format");
        }
    }
    // The interface reports failure by result code, so the exception is caught here. It is thrown
    // before the assignment, which leaves the caller's holder as it was.
    try {
        *buffer = std::make_shared<MemoryVertexBuffer>(length, usage, fvf, pool);
    } catch (const std::bad_alloc&) {
        return platform::Fail(E_OUTOFMEMORY, "CreateVertexBuffer: out of memory");
    }
    return D3D_OK;
}

HRESULT SoftwareDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool,
                                      Ref<Direct3DTexture8>* texture) {
    if (texture == nullptr) return Invalid("CreateTexture", "no place for the texture");
    // Comes before the level check, so FullChainLength is asked only about sides of at least 1.
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
        return Invalid("CreateTexture", "size " + Number(width) + "x" + Number(height) +
                                            " outside 1.." + Number(kMaxTextureSide));
    }
    if (format != D3DFMT_R5G6B5) {
        return Invalid("CreateTexture", "format " + Number(format) + " (only R5G6B5 is offered)");
    }
    // A count of 0 passes and is handed on to MemoryTexture. For a 128 × 128 texture the chain
    // 128, 64, … 1 has eight levels, so 9 is refused.
    if (levels > MemoryTexture::FullChainLength(width, height)) {
        return Invalid("CreateTexture", "more levels than the chain down to 1x1 has");
    }
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) {
        return Invalid("CreateTexture", "render-target and depth textures are not offered");
    }
    if (pool > D3DPOOL_SYSTEMMEM) return Invalid("CreateTexture", "no pool " + Number(pool));
    try {
        *texture = std::make_shared<MemoryTexture>(width, height, levels, usage, pool);
    } catch (const std::bad_alloc&) {
        return platform::Fail(E_OUTOFMEMORY, "CreateTexture: out of memory");
    }
    return D3D_OK;
}

HRESULT SoftwareDevice::SetMaterial(const D3DMATERIAL8* material) {
    if (material == nullptr) return Invalid("SetMaterial", "no material");
    // The full Direct3D material is kept for GetMaterial; the next line gives the engine the part
    // it uses. Values are taken unchecked.
    material_ = *material;
    pipelineState_.lighting.material = ToMaterial(*material);
    return D3D_OK;
}

HRESULT SoftwareDevice::GetMaterial(D3DMATERIAL8* material) {
    if (material == nullptr) return Invalid("GetMaterial", "no place for the material");
    *material = material_;
    return D3D_OK;
}

// What is checked depends on the type: a point light needs no direction, a directional one no
// range or attenuation, and only a spot light has its cone examined. Nothing is written until
// every check has passed, so a refused light leaves the slot's earlier one in place.
HRESULT SoftwareDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    if (light == nullptr) return Invalid("SetLight", "no light");
    if (index >= kMaxActiveLights) {
        return Invalid("SetLight", "slot " + Number(index) + " (this device has 8 lights)");
    }
    const D3DLIGHT8& l = *light;
    if (l.Type != D3DLIGHT_POINT && l.Type != D3DLIGHT_SPOT && l.Type != D3DLIGHT_DIRECTIONAL) {
        return Invalid("SetLight", "unknown light type " + Number(l.Type));
    }
    if (!Finite(l.Diffuse) || !Finite(l.Specular) || !Finite(l.Ambient)) {
        return Invalid("SetLight", "colour not finite");
    }
    const raster::Vec3 direction = raster::ToVec3(l.Direction);
    // Negated so that a direction containing NaN fails along with the zero vector. A point light
    // shines every way, so its direction is ignored.
    if (l.Type != D3DLIGHT_POINT && !(raster::Dot(direction, direction) > 0)) {
        return Invalid("SetLight", "zero direction");
    }
    if (l.Type != D3DLIGHT_DIRECTIONAL) {
        // Range runs from 0 to √FLT_MAX; the attenuation may not vanish at every distance.
        if (!(l.Range >= 0.0f && l.Range <= std::sqrt(FLT_MAX))) {
            return Invalid("SetLight", "range outside 0..sqrt(FLT_MAX)");
        }
        // Attenuation divides the light by a sum of these factors times powers of the distance, so
        // with all three at zero the divisor would be zero everywhere.
        if (l.Attenuation0 == 0 && l.Attenuation1 == 0 && l.Attenuation2 == 0) {
            return Invalid("SetLight", "all three attenuation factors are zero");
        }
        if (l.Attenuation0 < 0 || l.Attenuation1 < 0 || l.Attenuation2 < 0) {
            return Invalid("SetLight", "negative attenuation factor");
        }
    }
    // Holds both angles between 0 and π with the inner cone no wider than the outer. The negation
    // refuses NaN too.
    if (l.Type == D3DLIGHT_SPOT && !(l.Theta >= 0.0f && l.Theta <= l.Phi && l.Phi <= kPi)) {
        return Invalid("SetLight", "spot cone outside 0 <= Theta <= Phi <= pi");
    }
    lights_[index] = l;
    // Only the description is replaced, not the slot's enabled flag, so a light that is on stays
    // on with its new settings.
    pipelineState_.lighting.lights[index].light = ToLight(l);
    // Lets GetLight and GetLightEnable answer for the slot, and keeps LightEnable from loading the
    // default light over it.
    lightSet_[index] = true;
    return D3D_OK;
}

HRESULT SoftwareDevice::GetLight(DWORD index, D3DLIGHT8* light) {
    if (light == nullptr) return Invalid("GetLight", "no place for the light");
    // A slot counts as set after SetLight or after LightEnable, which fills an unset one with the
    // default light.
    if (index >= kMaxActiveLights || !lightSet_[index]) {
        return Invalid("GetLight", "slot " + Number(index) + " was never set");
    }
    *light = lights_[index];
    return D3D_OK;
}

HRESULT SoftwareDevice::LightEnable(DWORD index, BOOL enable) {
    if (index >= kMaxActiveLights) {
        return Invalid("LightEnable", "slot " + Number(index) + " (this device has 8 lights)");
    }
    raster::LightSlot& slot = pipelineState_.lighting.lights[index];
    // The test does not look at enable, so switching off an unset slot loads the default as well,
    // and GetLight succeeds from then on.
    if (!lightSet_[index]) {
        // Enabling a slot never set loads the default light: white, directional, along +z.
        D3DLIGHT8& light = lights_[index];
        light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
        slot.light = ToLight(light);
        lightSet_[index] = true;
    }
    // Any non-zero BOOL means on. GetLightEnable reads this same flag, which has no second copy,
    // and answers 1 or 0.
    slot.enabled = enable != 0;
    return D3D_OK;
}

HRESULT SoftwareDevice::GetLightEnable(DWORD index, BOOL* enable) {
    if (enable == nullptr) return Invalid("GetLightEnable", "no place for the answer");
    if (index >= kMaxActiveLights || !lightSet_[index]) {
        return Invalid("GetLightEnable", "slot " + Number(index) + " was never set");
    }
    *enable = pipelineState_.lighting.lights[index].enabled ? 1 : 0;
    return D3D_OK;
}

// Checks every argument before touching a pixel, so a refused call clears neither buffer. It works
// inside and outside a scene, and the viewport limits it in both cases.
HRESULT SoftwareDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                              float z, DWORD) {
    constexpr DWORD kAllFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // Refuses an empty set of flags and also any bit outside the three known ones.
    if (flags == 0 || (flags & ~kAllFlags) != 0) return Invalid("Clear", "flags name no buffer");
    if (count > 0 && rects == nullptr)
        return Invalid("Clear", "rectangle count without rectangles");
    if ((flags & D3DCLEAR_ZBUFFER) && !framebuffer_.HasDepth()) {
        return Invalid("Clear", "the device has no depth buffer");
    }
    // D16 has no stencil bits.
    if (flags & D3DCLEAR_STENCIL) return Invalid("Clear", "the depth buffer has no stencil");
    // z matters only when depth is cleared, so a colour-only clear is not refused for its z.
    if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) {
        return Invalid("Clear", "depth outside 0..1");
    }
    // Even without rectangles the clear stops at the viewport: one of 320 × 240 at the origin of a
    // 640 × 480 target clears only that quarter.
    const raster::Viewport& vp = pipelineState_.viewport;
    const raster::PixelRect whole = {vp.x, vp.y, vp.x + vp.width, vp.y + vp.height};
    // Both values are converted to their 16-bit form once, before the rectangles are walked.
    const WORD colourValue = raster::PackArgb(color);
    const WORD depthValue = raster::QuantiseDepth(z);
    const auto clear = [&](const raster::PixelRect& r) {
        if (flags & D3DCLEAR_TARGET) framebuffer_.ClearColour(r, colourValue);
        if (flags & D3DCLEAR_ZBUFFER) framebuffer_.ClearDepth(r, depthValue);
    };
    // With a count of 0 the rects pointer is ignored, even if it is not null.
    if (count == 0) {
        clear(whole);
        return D3D_OK;
    }
    // Each rectangle is clipped to the viewport; x2, y2 are exclusive.
    for (DWORD i = 0; i < count; ++i) {
        const D3DRECT& r = rects[i];
        const raster::PixelRect clipped = {std::max(r.x1, whole.left), std::max(r.y1, whole.top),
                                           std::min(r.x2, whole.right),
                                           std::min(r.y2, whole.bottom)};
        // A rectangle outside the viewport comes out empty or inverted and is skipped: x from 700
        // to 800 against a right edge of 640 gives left 700, right 640. The call still succeeds if
        // none is left.
        if (clipped.left < clipped.right && clipped.top < clipped.bottom) clear(clipped);
    }
    return D3D_OK;
}

// Scenes do not nest. The flag set here admits DrawPrimitive and GetSceneTarget and bars Present
// until EndScene clears it.
HRESULT SoftwareDevice::BeginScene() {
    if (inScene_) return Invalid("BeginScene", "already inside a scene");
    inScene_ = true;
    return D3D_OK;
}

HRESULT SoftwareDevice::EndScene() {
    if (!inScene_) return Invalid("EndScene", "no scene begun");
    inScene_ = false;
    return D3D_OK;
}

// An empty reference unbinds the stage. The device shares ownership of a bound texture, so it
// stays alive after its creator lets go.
HRESULT SoftwareDevice::SetTexture(DWORD stage, const Ref<Direct3DBaseTexture8>& texture) {
    if (stage >= kTextureStages) return Invalid("SetTexture", "no stage " + Number(stage));
    Ref<MemoryTexture> memory;
    if (texture) {
        // Drawing reads the texels through MemoryTexture's own methods, which the abstract
        // interface does not offer, so another implementation's texture cannot be used.
        memory = std::dynamic_pointer_cast<MemoryTexture>(texture);
        if (!memory) return Invalid("SetTexture", "texture not made by this device");
    }
    textures_[stage] = std::move(memory);
    return D3D_OK;
}

// An empty reference unbinds the stream, with any stride. Otherwise only a stride of 0 is refused
// here; whether it suits the vertex format is left to DrawPrimitive, as the format may be set
// later.
HRESULT SoftwareDevice::SetStreamSource(UINT stream, const Ref<Direct3DVertexBuffer8>& buffer,
                                        UINT stride) {
    if (stream >= kStreams) return Invalid("SetStreamSource", "no stream " + Number(stream));
    Ref<MemoryVertexBuffer> memory;
    if (buffer) {
        memory = std::dynamic_pointer_cast<MemoryVertexBuffer>(buffer);
        if (!memory) return Invalid("SetStreamSource", "vertex buffer not made by this device");
        if (stride == 0) return Invalid("SetStreamSource", "stride 0");
    }
    streams_[stream] = {std::move(memory), stride};
    return D3D_OK;
}

// Checks everything the engine takes for granted (scene, format, stream, vertex range) and then
// draws from stream 0 and texture stage 0 only.
HRESULT SoftwareDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                      UINT primitiveCount) {
    // Left unset because each case that goes on assigns it and the default returns.
    raster::PrimitiveKind kind;
    switch (type) {
        case D3DPT_TRIANGLELIST: kind = raster::PrimitiveKind::TriangleList; break;
        case D3DPT_TRIANGLESTRIP: kind = raster::PrimitiveKind::TriangleStrip; break;
        case D3DPT_TRIANGLEFAN: kind = raster::PrimitiveKind::TriangleFan; break;
        default:
            return Invalid("DrawPrimitive", "primitive type " + Number(type) +
                                                " (this device draws triangles only)");
    }
    if (!inScene_) return Invalid("DrawPrimitive", "outside BeginScene/EndScene");
    if (!format_) return Invalid("DrawPrimitive", "no vertex format set");
    const Stream& stream = streams_[0];
    if (!stream.buffer) return Invalid("DrawPrimitive", "no vertex buffer on stream 0");
    // The pipeline receives the format but no stride, so the vertices must lie exactly one format
    // size apart.
    if (stream.stride != format_->stride) {
        return Invalid("DrawPrimitive", "stride " + Number(stream.stride) +
                                            " differs from the vertex size " +
                                            Number(format_->stride));
    }
    // Counted in 64 bits, so a huge primitive count or start vertex cannot wrap round and slip
    // past the range test below.
    const std::uint64_t vertices = raster::Pipeline::VertexCount(kind, primitiveCount);
    // The division drops a partial vertex at the end: 100 bytes at a stride of 32 hold 3.
    const std::uint64_t available = stream.buffer->Length() / stream.stride;
    // Twelve list triangles from vertex 0 need 36 vertices, which a buffer of 1152 bytes at stride
    // 32 just holds; starting at vertex 1 would be refused.
    if (std::uint64_t{startVertex} + vertices > available) {
        return Invalid("DrawPrimitive", "needs vertices " + Number(startVertex) + ".." +
                                            Number(std::uint64_t{startVertex} + vertices) +
                                            " but the buffer holds " + Number(available));
    }
    // Stands after the checks, so an empty draw still reports a missing format or buffer.
    if (primitiveCount == 0) return D3D_OK;
    // A plain pointer is enough, since textures_[0] owns the texture throughout the call.
    const MemoryTexture* texture = textures_[0].get();
    // Only the largest mip level is drawn from. Null tells the engine that no texture is bound.
    pipelineState_.raster.texture = texture ? &texture->Level(0) : nullptr;
    pipeline_.Draw(kind, stream.buffer->Bytes() + std::size_t{startVertex} * stream.stride,
                   *format_, primitiveCount, pipelineState_, framebuffer_);
    // Cleared so that the lasting pipeline state does not keep a pointer into a texture that a
    // later SetTexture may release.
    pipelineState_.raster.texture = nullptr;
    return D3D_OK;
}

// Shows the whole frame in the override window, or in the device's own if none is given. On
// success it records which window now holds the frame and, with a flipping chain, moves on to the
// next buffer; on failure it forgets what was shown and does not flip.
HRESULT SoftwareDevice::Present(const RECT* source, const RECT* dest, HWND overrideWindow,
                                const void* dirtyRegion) {
    if (source != nullptr || dest != nullptr || dirtyRegion != nullptr) {
        return Invalid("Present", "source, destination and dirty region must be null here");
    }
    if (inScene_) return Invalid("Present", "inside BeginScene/EndScene");
    const HWND handle = overrideWindow != 0 ? overrideWindow : setup_.window;
    // Looked up at each call because the device does not own the window, which may have been
    // closed since the last one.
    platform::PresentTarget* target = platform::FindWindow(handle);
    if (target == nullptr) return Invalid("Present", "no window with handle " + Number(handle));
    // With a flipping chain the presented buffer is not drawn into again before the next Present,
    // so the target may keep it rather than copy it; the device's own window hears of the device
    // going away (ReleaseScreen), another window would not.
    const bool keepable = setup_.flip && handle == setup_.window;
    // What changed is known only against the frame this window was shown last.
    platform::PresentTarget::FrameChanges changes;
    // presentedTo_ is the window of the last successful Present, or 0. For any other window
    // changes stays as constructed, since the recorded differences do not apply to what that
    // window shows.
    if (handle == presentedTo_) {
        const raster::Framebuffer::Changes changed = framebuffer_.ChangesSincePresented();
        changes.whole = changed.whole;
        // Copied into a member array because the span made below owns nothing, and changed is gone
        // before the target reads the rectangles.
        for (std::size_t i = 0; i < changed.rects.size(); ++i) {
            const raster::PixelRect& r = changed.rects[i];
            changedRects_[i] = RECT{r.left, r.top, r.right, r.bottom};
        }
        changes.rects = std::span<const RECT>(changedRects_.data(), changed.rects.size());
    }
    const HRESULT hr = target->Present(
        framebuffer_.Colour(), setup_.width, setup_.height, static_cast<UINT>(framebuffer_.Pitch()),
        keepable ? platform::PresentTarget::FrameLifetime::UntilNextPresent
                 : platform::PresentTarget::FrameLifetime::DuringCall,
        changes);
    if (FAILED(hr)) {
        // What the window shows is not known.
        presentedTo_ = 0;
        // Drops the baseline for comparison, as the next frame can no longer be described by its
        // differences from this one.
        framebuffer_.ForgetPresented();
        return hr;
    }
    presentedTo_ = handle;
    // Must come before Flip: it marks the buffer just shown, and after the flip drawing goes to
    // another. Without flipping, the same buffer is drawn into again, which is why the target was
    // told the pixels last only during the call.
    framebuffer_.MarkPresented();
    if (setup_.flip) framebuffer_.Flip();
    return D3D_OK;
}

// Returns the size and pitch of the whole buffer, not of the area, so the caller has to clip its
// own writing. The pointer should be fetched anew for each scene, because a flip in Present
// changes the buffer drawn into.
HRESULT SoftwareDevice::GetSceneTarget(const RECT& area, SceneTarget* target) {
    if (target == nullptr) return Invalid("GetSceneTarget", "no place for the target");
    if (!inScene_) return Invalid("GetSceneTarget", "outside BeginScene/EndScene");
    const int width = framebuffer_.Width(), height = framebuffer_.Height();
    // Each edge is clamped by itself: −10 to 700 becomes 0 to 640 on a target 640 wide, and 700 to
    // 800 collapses to the empty 640 to 640. The framebuffer is told this area so that it counts
    // as changed.
    const raster::PixelRect written = {std::clamp<int>(area.left, 0, width),
                                       std::clamp<int>(area.top, 0, height),
                                       std::clamp<int>(area.right, 0, width),
                                       std::clamp<int>(area.bottom, 0, height)};
    *target = {framebuffer_.ColourForWriting(written), width, height, framebuffer_.Pitch()};
    return D3D_OK;
}
