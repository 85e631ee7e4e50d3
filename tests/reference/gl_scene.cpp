// The demo's scene drawn by Mesa's fixed-function pipeline on llvmpipe, in an EGL context without a
// surface (EGL_MESA_platform_surfaceless, EGL_KHR_surfaceless_context) into a framebuffer object of
// its own. How the device's conventions map onto OpenGL's, step by step:
//
// - Matrices. The device's matrices act on row vectors (v' = v·M) and are stored row by row. OpenGL
//   reads a 16-float array column by column and acts on column vectors, so glLoadMatrixf of the
//   device's array gives Mᵀ, which is exactly the column-vector form of the same transform.
//   Products turn round: (World·View)ᵀ = Viewᵀ·Worldᵀ, so the model-view matrix is loaded as View
//   and then multiplied by World, and OpenGL forms the product itself.
// - Lighting space. Both light in camera (eye) space: vertices by World·View, normals by the
//   inverse transpose of its 3×3, light positions and spot directions by View. OpenGL transforms a
//   light's position and direction by the model-view matrix in force when they are given, so the
//   lights are given while the model-view matrix is View.
// - Clip space and the screen. The device keeps 0 ≤ z ≤ w and maps x/w = −1 onto the centre of
//   column 0 and y/w = +1 onto the centre of row 0 at the top (pixel centres at integer
//   coordinates); OpenGL keeps −w ≤ z ≤ w, puts pixel centres at i + 0.5 and row 0 of its window at
//   the bottom. A fix-up after the projection maps one onto the other: x' = x + w/640 and
//   y' = −y + w/480 (half a pixel each, y flipped so that OpenGL's bottom row, memory row 0, is the
//   device's top row), and z' = 2z − w (OpenGL's depth z'/w·½ + ½ is then the device's z/w, with
//   the same near and far planes clipped). The flip mirrors the picture in OpenGL's window, so a
//   triangle that runs clockwise on the device's screen runs counter-clockwise in OpenGL's:
//   OpenGL's default front face (counter-clockwise) with back faces culled keeps what the device's
//   default culling (CCW culled) keeps.
// - Ties. The device fills by the top-left rule in its own screen; after the flip llvmpipe breaks
//   ties by its own rule, which can differ on pixel centres lying exactly on an edge. At general
//   angles such centres are rare, well inside the tolerance of the comparison.
// - Lights. Attenuation 1/(a0 + a1·d + a2·d²) is OpenGL's constant, linear and quadratic
//   attenuation. A directional light travels along Direction, OpenGL's points towards the light, so
//   its position is (−Direction, 0). A spot light with Falloff 0 is full strength inside its outer
//   cone and dark outside it: OpenGL's cut-off at Phi/2 with exponent 0 (Theta then plays no part).
//   Range has no OpenGL equivalent; the demo's lights reach 100 and the cube is within 7 of them.
//   The global ambient level is the light model's ambient; the separate specular colour is off and
//   the material's specular is 0, as the device draws with SPECULARENABLE FALSE.
// - Texture. Row 0 of the texels is v = 0 on the device and t = 0 in OpenGL, so the same array is
//   uploaded as it is; nearest sampling of level 0 with repeat and modulate is the device's default
//   stage 0 (POINT, MIPFILTER NONE, WRAP, MODULATE).
// - Colour and depth. llvmpipe writes 8 bits per channel (Rgba8), which Frame() rounds to 5-6-5 as
//   the device rounds; or it writes 5-6-5 itself (Rgb565), truncating. Either stays within one 5-6-5
//   step. Depth is 16 bits, as the device's D16 buffer.
#include "tests/reference/gl_scene.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cassert>
#include <cstdlib>
#include <numbers>
#include <string_view>

namespace reference {

namespace {

// Clip-space fix-up applied after the device's projection, in the device's row-vector form:
// (x, y, z, w) · F = (x + w/640, −y + w/480, 2z − w, w).
D3DMATRIX ClipSpaceFixUp() {
    D3DMATRIX f = {};
    f.m[0][0] = 1.0f;
    f.m[1][1] = -1.0f;
    f.m[2][2] = 2.0f;
    f.m[3][0] = 1.0f / kFrameWidth;
    f.m[3][1] = 1.0f / kFrameHeight;
    f.m[3][2] = -1.0f;
    f.m[3][3] = 1.0f;
    return f;
}

void Colour4(const D3DCOLORVALUE& c, GLfloat out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

void SetLight(GLenum slot, const D3DLIGHT8& light) {
    GLfloat colour[4];
    Colour4(light.Diffuse, colour);
    glLightfv(slot, GL_DIFFUSE, colour);
    Colour4(light.Ambient, colour);
    glLightfv(slot, GL_AMBIENT, colour);
    Colour4(light.Specular, colour);
    glLightfv(slot, GL_SPECULAR, colour);

    const D3DVECTOR& p = light.Position;
    const D3DVECTOR& d = light.Direction;
    if (light.Type == D3DLIGHT_DIRECTIONAL) {
        const GLfloat towardsLight[4] = {-d.x, -d.y, -d.z, 0.0f};
        glLightfv(slot, GL_POSITION, towardsLight);
        glLightf(slot, GL_SPOT_CUTOFF, 180.0f);
        return;
    }
    const GLfloat position[4] = {p.x, p.y, p.z, 1.0f};
    glLightfv(slot, GL_POSITION, position);
    glLightf(slot, GL_CONSTANT_ATTENUATION, light.Attenuation0);
    glLightf(slot, GL_LINEAR_ATTENUATION, light.Attenuation1);
    glLightf(slot, GL_QUADRATIC_ATTENUATION, light.Attenuation2);
    if (light.Type == D3DLIGHT_SPOT) {
        // Only the hard-edged cone has an exact OpenGL equivalent.
        assert(light.Falloff == 0.0f);
        const GLfloat direction[3] = {d.x, d.y, d.z};
        glLightfv(slot, GL_SPOT_DIRECTION, direction);
        const double halfPhiDegrees =
            static_cast<double>(light.Phi) * 0.5 * 180.0 / std::numbers::pi;
        glLightf(slot, GL_SPOT_CUTOFF, static_cast<GLfloat>(halfPhiDegrees));
        glLightf(slot, GL_SPOT_EXPONENT, 0.0f);
    } else {
        glLightf(slot, GL_SPOT_CUTOFF, 180.0f);
    }
}

// 8 bits to 5 or 6 by rounding to nearest, as the device writes its colours.
unsigned Narrow(unsigned c8, unsigned maxOut) { return (c8 * maxOut + 127) / 255; }

// Whether a space-separated extension string names this extension, whole.
bool HasExtension(const char* extensions, std::string_view name) {
    if (extensions == nullptr) return false;
    std::string_view rest = extensions;
    while (!rest.empty()) {
        const std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

// A scene's context and its objects. The display they live on is EGL's one surfaceless display of
// the process, shared by every scene, and is left initialised until the process ends: terminating
// it unloads Mesa's driver, whose teardown drops a few allocations that the leak checker of
// sanitised builds would report with no module left to name.
struct GlScene::Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext handle = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    GLuint texture = 0;

    // Mesa's surfaceless display, initialised, with a context for fixed-function OpenGL on it,
    // current on this thread; false with the reason in *why.
    bool Start(std::string* why);
    // The off-screen framebuffer the scene draws into: colour of the format asked for and 16-bit
    // depth, 640 × 480, bound for drawing and reading; false with the reason in *why.
    bool MakeFramebuffer(Format format, std::string* why);

    bool IsCurrent() const { return handle != EGL_NO_CONTEXT && eglGetCurrentContext() == handle; }
    bool MakeCurrent() const {
        return IsCurrent() || eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, handle);
    }
    ~Context() {
        if (handle != EGL_NO_CONTEXT) {
            if (MakeCurrent()) {
                glDeleteTextures(1, &texture);
                glDeleteFramebuffers(1, &framebuffer);
                glDeleteRenderbuffers(1, &colour);
                glDeleteRenderbuffers(1, &depth);
            }
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, handle);
            eglReleaseThread();
        }
    }
};

bool GlScene::Context::Start(std::string* why) {
    // Mesa reads these when the display is initialised: no graphics processor's driver, and of the
    // software rasterisers llvmpipe.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);

    if (!HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                      "EGL_MESA_platform_surfaceless")) {
        *why = "EGL: no EGL_MESA_platform_surfaceless (is Mesa's EGL, libegl-mesa0, installed?)";
        return false;
    }
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        *why = "eglGetPlatformDisplay: no surfaceless display";
        return false;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        display = EGL_NO_DISPLAY;
        *why = "eglInitialize: the surfaceless display did not start (is libgl1-mesa-dri, with "
               "llvmpipe, installed?)";
        return false;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    for (const char* needed : {"EGL_KHR_surfaceless_context", "EGL_KHR_no_config_context"}) {
        if (!HasExtension(extensions, needed)) {
            *why = std::string("EGL: the surfaceless display has no ") + needed;
            return false;
        }
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *why = "eglBindAPI: no desktop OpenGL";
        return false;
    }
    // No version asked for: Mesa gives its highest compatibility-profile version, which keeps the
    // fixed-function pipeline and has framebuffer objects (OpenGL 3.0).
    const EGLint attributes[] = {EGL_NONE};
    handle = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (handle == EGL_NO_CONTEXT) {
        *why = "eglCreateContext: no OpenGL context on the surfaceless display";
        return false;
    }
    if (!MakeCurrent()) {
        *why = "eglMakeCurrent: the context without a surface was refused";
        return false;
    }
    return true;
}

bool GlScene::Context::MakeFramebuffer(Format format, std::string* why) {
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, format == Format::Rgba8 ? GL_RGBA8 : GL_RGB565,
                          kFrameWidth, kFrameHeight);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kFrameWidth, kFrameHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        *why = "OpenGL: the off-screen framebuffer is incomplete";
        return false;
    }
    return true;
}

std::unique_ptr<GlScene> GlScene::Create(const SceneData& scene, Format format, std::string* why) {
    auto context = std::make_unique<Context>();
    if (!context->Start(why) || !context->MakeFramebuffer(format, why)) {
        return nullptr;
    }
    std::unique_ptr<GlScene> result(new GlScene(scene, format, std::move(context)));
    const GLubyte* renderer = glGetString(GL_RENDERER);
    result->renderer_ = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "";
    if (result->renderer_.rfind("llvmpipe", 0) != 0) {
        *why = "OpenGL: the renderer is \"" + result->renderer_ + "\", not llvmpipe";
        return nullptr;
    }
    result->SetUpState();
    if (glGetError() != GL_NO_ERROR) {
        *why = "OpenGL refused the scene's state";
        return nullptr;
    }
    return result;
}

GlScene::GlScene(const SceneData& scene, Format format, std::unique_ptr<Context> context)
    : scene_(scene), format_(format), context_(std::move(context)) {
    const std::size_t bytesPerPixel = format == Format::Rgba8 ? 4 : 2;
    buffer_.assign(bytesPerPixel * kFrameWidth * kFrameHeight, 0);
}

GlScene::~GlScene() = default;

bool GlScene::MakeCurrent() const { return context_->MakeCurrent(); }

void GlScene::SetUpState() {
    glViewport(0, 0, kFrameWidth, kFrameHeight);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);

    glMatrixMode(GL_PROJECTION);
    const D3DMATRIX fixUp = ClipSpaceFixUp();
    glLoadMatrixf(&fixUp.m[0][0]);
    glMultMatrixf(&scene_.projection.m[0][0]);  // (Projection·F)ᵀ = Fᵀ·Projectionᵀ

    glEnable(GL_LIGHTING);
    const D3DCOLOR a = scene_.ambient;
    const GLfloat ambient[4] = {static_cast<GLfloat>((a >> 16) & 0xFF) / 255.0f,
                                static_cast<GLfloat>((a >> 8) & 0xFF) / 255.0f,
                                static_cast<GLfloat>(a & 0xFF) / 255.0f,
                                static_cast<GLfloat>((a >> 24) & 0xFF) / 255.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);

    GLfloat colour[4];
    Colour4(scene_.material.Diffuse, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
    Colour4(scene_.material.Ambient, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, colour);
    Colour4(scene_.material.Emissive, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, colour);
    const GLfloat noSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, noSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);

    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&scene_.view.m[0][0]);
    for (int i = 0; i < 3; ++i) SetLight(GL_LIGHT0 + i, scene_.lights[i]);

    glGenTextures(1, &context_->texture);
    glBindTexture(GL_TEXTURE_2D, context_->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, scene_.textureSide, scene_.textureSide, 0, GL_RGB,
                 GL_UNSIGNED_SHORT_5_6_5, scene_.texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);

    const CubeVertex* v = scene_.vertices;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(CubeVertex), &v->X);
    glNormalPointer(GL_FLOAT, sizeof(CubeVertex), &v->NX);
    glTexCoordPointer(2, GL_FLOAT, sizeof(CubeVertex), &v->TU);
}

void GlScene::DrawFrame(const D3DMATRIX& world, int activeLight) {
    assert(activeLight >= 0 && activeLight < 3);
    [[maybe_unused]] const bool made = MakeCurrent();
    assert(made);
    glLoadMatrixf(&scene_.view.m[0][0]);
    glMultMatrixf(&world.m[0][0]);  // (World·View)ᵀ = Viewᵀ·Worldᵀ
    for (int i = 0; i < 3; ++i) {
        if (i == activeLight) {
            glEnable(GL_LIGHT0 + i);
        } else {
            glDisable(GL_LIGHT0 + i);
        }
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 36);
    // Waits for the frame, as glFinish would, and copies it out.
    if (format_ == Format::Rgba8) {
        glReadPixels(0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, buffer_.data());
    } else {
        glReadPixels(0, 0, kFrameWidth, kFrameHeight, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                     buffer_.data());
    }
}

std::vector<WORD> GlScene::Frame() const {
    std::vector<WORD> frame(std::size_t{kFrameWidth} * kFrameHeight);
    if (format_ == Format::Rgb565) {
        const auto* pixels = reinterpret_cast<const WORD*>(buffer_.data());
        frame.assign(pixels, pixels + frame.size());
        return frame;
    }
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const unsigned char* p = &buffer_[4 * i];
        frame[i] =
            static_cast<WORD>(Narrow(p[0], 31) << 11 | Narrow(p[1], 63) << 5 | Narrow(p[2], 31));
    }
    return frame;
}

}  // namespace reference
