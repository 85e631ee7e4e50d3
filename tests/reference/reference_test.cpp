// The device's picture of the demo's scene against an independent renderer: Mesa's fixed-function
// OpenGL (llvmpipe, through EGL's surfaceless platform) draws the same cube, camera, projection,
// lights and texels, with the conventions mapped as gl_scene.cpp explains, and the two frames must
// agree pixel for pixel.
//
// Tolerance: one R5G6B5 step per channel, on at least 99% of the pixels that either renderer
// covers. The step absorbs llvmpipe's 8-bit intermediate colour (rounded once more to 5-6-5 here)
// and float differences in lighting and interpolation; the 1% absorbs pixels whose centre or
// texel coordinate lies within rounding of an edge or a texel boundary, where two exact renderers
// may fall either way. Counting only covered pixels keeps the black background from diluting a
// fault in the cube.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "platform/d3dx8/d3dx8.h"
#include "tests/reference/demo_device.h"
#include "tests/reference/gl_scene.h"
#include "tests/reference/png_dump.h"

namespace reference {
namespace {

constexpr int kTextureSide = 128;
constexpr double kRequiredAgreement = 0.99;

struct Agreement {
    int covered = 0;          // pixels non-black in either frame
    int coveredAgreeing = 0;  // of those, within one step per channel
    int framePixels = 0;
    int frameAgreeing = 0;
    int worstStep = 0;  // the largest channel difference found, in 5- or 6-bit steps

    double CoveredShare() const { return covered == 0 ? 0.0 : double(coveredAgreeing) / covered; }
    double FrameShare() const { return double(frameAgreeing) / framePixels; }
};

int ChannelStep(WORD a, WORD b) {
    const int dr = std::abs((a >> 11) - (b >> 11));
    const int dg = std::abs(((a >> 5) & 63) - ((b >> 5) & 63));
    const int db = std::abs((a & 31) - (b & 31));
    return std::max(dr, std::max(dg, db));
}

Agreement Compare(const std::vector<WORD>& a, const std::vector<WORD>& b) {
    Agreement result;
    result.framePixels = static_cast<int>(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int step = ChannelStep(a[i], b[i]);
        result.worstStep = std::max(result.worstStep, step);
        const bool agrees = step <= 1;
        result.frameAgreeing += agrees;
        if (a[i] != 0 || b[i] != 0) {
            ++result.covered;
            result.coveredAgreeing += agrees;
        }
    }
    return result;
}

std::string Describe(const Agreement& agreement) {
    std::ostringstream text;
    text << agreement.coveredAgreeing << " of " << agreement.covered << " covered pixels agree ("
         << 100.0 * agreement.CoveredShare() << "%), " << 100.0 * agreement.FrameShare()
         << "% of the frame; worst difference " << agreement.worstStep << " steps";
    return text.str();
}

// Both frames and a map of the pixels beyond tolerance (white), for a person to look at.
std::string DumpFrames(const std::string& name, const std::vector<WORD>& device,
                       const std::vector<WORD>& mesa) {
    std::error_code error;
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path(error) / "prismatica-reference";
    std::filesystem::create_directories(directory, error);
    std::vector<WORD> misses(device.size());
    for (std::size_t i = 0; i < device.size(); ++i) {
        misses[i] = ChannelStep(device[i], mesa[i]) > 1 ? 0xFFFF : (device[i] >> 2) & 0x39E7;
    }
    const std::string stem = (directory / name).string();
    const bool written = WritePng(stem + "-device.png", device, kFrameWidth, kFrameHeight) &&
                         WritePng(stem + "-mesa.png", mesa, kFrameWidth, kFrameHeight) &&
                         WritePng(stem + "-misses.png", misses, kFrameWidth, kFrameHeight);
    return written ? "frames written to " + stem + "-{device,mesa,misses}.png"
                   : "the frames could not be written to " + directory.string();
}

class DeviceAgainstReference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        device_ = DemoDevice::Create(MakeTestTexels(kTextureSide), kTextureSide, &why).release();
        if (device_ == nullptr) {
            failure_ = why;
            return;
        }
        mesa_ = GlScene::Create(device_->Scene(), GlScene::Format::Rgba8, &why).release();
        if (mesa_ == nullptr) failure_ = why;
    }
    static void TearDownTestSuite() {
        delete mesa_;
        delete device_;
        mesa_ = nullptr;
        device_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(failure_.empty()) << failure_; }

    // The device's frame of one pass of the frame loop that lands on frameAngle degrees.
    static std::vector<WORD> DeviceFrame(float frameAngle, int light) {
        device_->FramePass(frameAngle - 0.1f, light);
        const std::span<const WORD> frame = device_->Frame();
        return {frame.begin(), frame.end()};
    }

    static DemoDevice* device_;
    static GlScene* mesa_;
    static std::string failure_;
};

DemoDevice* DeviceAgainstReference::device_ = nullptr;
GlScene* DeviceAgainstReference::mesa_ = nullptr;
std::string DeviceAgainstReference::failure_;

struct FrameCase {
    const char* name;
    int light;         // 0 directional, 1 point, 2 spot
    float frameAngle;  // RotationAngle of the frame, degrees
};

void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

// The first frame (0.1 degree) and angles spread over the turn. For the spot light, angles where no
// corner of the cube sits within rounding of the cone's 25-degree edge (the nudge test holds them).
const FrameCase kFrames[] = {
    {"Directional_first", 0, 0.1f}, {"Directional_37", 0, 37.0f},
    {"Directional_151", 0, 151.5f}, {"Directional_300", 0, 300.7f},
    {"Point_first", 1, 0.1f},       {"Point_90", 1, 90.0f},
    {"Point_222", 1, 222.0f},       {"Point_333", 1, 333.3f},
    {"Spot_first", 2, 0.1f},        {"Spot_45", 2, 45.0f},
    {"Spot_128", 2, 128.0f},        {"Spot_260", 2, 260.0f},
};

class DemoFrame : public DeviceAgainstReference, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(DemoFrame, AgreesWithReferenceWithinOneStep) {
    const FrameCase& c = GetParam();
    const std::vector<WORD> device = DeviceFrame(c.frameAngle, c.light);
    mesa_->DrawFrame(device_->WorldMatrix(), c.light);
    const std::vector<WORD> mesa = mesa_->Frame();

    const Agreement agreement = Compare(device, mesa);
    SCOPED_TRACE(Describe(agreement));
    // A frame without the cube would agree trivially; the cube covers a tenth of the screen or
    // more.
    EXPECT_GT(agreement.covered, kFrameWidth * kFrameHeight / 40);
    const bool agrees = agreement.CoveredShare() >= kRequiredAgreement &&
                        agreement.FrameShare() >= kRequiredAgreement;
    EXPECT_TRUE(agrees) << "light " << c.light << " at " << device_->RotationAngle() << " degrees ("
                        << mesa_->Renderer() << "); " << DumpFrames(c.name, device, mesa);
}

INSTANTIATE_TEST_SUITE_P(DeviceAgainstReference, DemoFrame, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.name);
                         });

// Pixels worked by hand from the lighting formula, against both renderers, so that a disagreement
// above can be put down to the side that is wrong. The cube stands unturned (the pass lands within
// 1e-8 degree of 0): the top face y = +1 and the front face z = +1 face the camera. Each point is
// at the middle of a texture cell, so the nearest pixel centre samples that cell's texels; on these
// faces TU = (X + 1)/2 and TV = (Y + 1)/2 or (Z + 1)/2.
struct WorkedPixel {
    const char* what;
    int light;
    D3DVECTOR point;   // object space, on the face
    D3DVECTOR normal;  // of that face
    float tu, tv;
};

const WorkedPixel kWorkedPixels[] = {
    // The directional light shines straight down: full on the top face, nothing on the front.
    {"top face, directional", 0, {0.4375f, 1, -0.5625f}, {0, 1, 0}, 0.71875f, 0.21875f},
    {"top face, directional", 0, {-0.3125f, 1, 0.5625f}, {0, 1, 0}, 0.34375f, 0.78125f},
    {"front face, ambient only", 0, {0.3125f, -0.1875f, 1}, {0, 0, 1}, 0.65625f, 0.40625f},
    // The point light at (5, 0, 2): attenuated on the front face, behind the top face.
    {"front face, point", 1, {0.3125f, -0.1875f, 1}, {0, 0, 1}, 0.65625f, 0.40625f},
    {"front face, point", 1, {-0.6875f, 0.5625f, 1}, {0, 0, 1}, 0.15625f, 0.78125f},
    {"top face, ambient only", 1, {0.4375f, 1, -0.5625f}, {0, 1, 0}, 0.71875f, 0.21875f},
};

// The lit colour of a vertex at point: Ga·Ca + Σ Att·Ld·max(N·L, 0), clamped, with the material
// white. The view is a rigid motion, so distances and angles are those of world space.
void LitColour(const D3DLIGHT8& light, const D3DVECTOR& p, const D3DVECTOR& n, double rgb[3]) {
    const double ambient = 32.0 / 255.0;
    double toLight[3], attenuation = 1.0;
    if (light.Type == D3DLIGHT_DIRECTIONAL) {
        toLight[0] = -light.Direction.x;
        toLight[1] = -light.Direction.y;
        toLight[2] = -light.Direction.z;
    } else {
        toLight[0] = light.Position.x - p.x;
        toLight[1] = light.Position.y - p.y;
        toLight[2] = light.Position.z - p.z;
        const double d =
            std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
        attenuation =
            1.0 / (light.Attenuation0 + light.Attenuation1 * d + light.Attenuation2 * d * d);
    }
    const double length =
        std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
    const double nDotL =
        std::max(0.0, (n.x * toLight[0] + n.y * toLight[1] + n.z * toLight[2]) / length);
    const double diffuse[3] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
    for (int c = 0; c < 3; ++c) {
        rgb[c] = std::min(1.0, ambient + attenuation * diffuse[c] * nDotL);
    }
}

TEST_F(DeviceAgainstReference, BothDrawHandWorkedPixels) {
    const std::vector<WORD> texels = MakeTestTexels(kTextureSide);
    const reference::SceneData scene = device_->Scene();
    for (const WorkedPixel& w : kWorkedPixels) {
        SCOPED_TRACE(w.what);
        const std::vector<WORD> device = DeviceFrame(0.0f, w.light);
        mesa_->DrawFrame(device_->WorldMatrix(), w.light);
        const std::vector<WORD> mesa = mesa_->Frame();

        // Where the point lands: Xs = (1 + x/w)·320, Ys = (1 − y/w)·240, pixel centres at integers.
        D3DMATRIX worldView, all;
        D3DXMatrixMultiply(&worldView, &device_->WorldMatrix(), &scene.view);
        D3DXMatrixMultiply(&all, &worldView, &scene.projection);
        const double v[4] = {w.point.x, w.point.y, w.point.z, 1.0};
        double clip[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) clip[c] += v[r] * all.m[r][c];
        }
        const int x = static_cast<int>(std::lround((1.0 + clip[0] / clip[3]) * kFrameWidth / 2));
        const int y = static_cast<int>(std::lround((1.0 - clip[1] / clip[3]) * kFrameHeight / 2));

        // Point sampling: texel floor(u·128), then modulated by the lit colour and rounded.
        const int tx = static_cast<int>(w.tu * kTextureSide);
        const int ty = static_cast<int>(w.tv * kTextureSide);
        const WORD texel = texels[std::size_t(ty) * kTextureSide + tx];
        double lit[3];
        LitColour(scene.lights[w.light], w.point, w.normal, lit);
        const double t[3] = {(texel >> 11) / 31.0, ((texel >> 5) & 63) / 63.0, (texel & 31) / 31.0};
        const WORD expected =
            static_cast<WORD>(static_cast<unsigned>(std::floor(t[0] * lit[0] * 31 + 0.5)) << 11 |
                              static_cast<unsigned>(std::floor(t[1] * lit[1] * 63 + 0.5)) << 5 |
                              static_cast<unsigned>(std::floor(t[2] * lit[2] * 31 + 0.5)));

        const WORD fromDevice = device[std::size_t(y) * kFrameWidth + x];
        const WORD fromMesa = mesa[std::size_t(y) * kFrameWidth + x];
        EXPECT_LE(ChannelStep(fromDevice, expected), 1)
            << "device at pixel (" << x << ", " << y << "): " << std::hex << fromDevice
            << ", worked " << expected;
        EXPECT_LE(ChannelStep(fromMesa, expected), 1)
            << "Mesa at pixel (" << x << ", " << y << "): " << std::hex << fromMesa
            << ", worked " << expected;
    }
}

// A corner of the cube that passes within rounding of the spot light's cone edge is in the cone for
// one exact renderer and out of it for the other, which changes its triangles' colour wholesale.
// The spot frames above are at angles where a turn of 0.01 degree either way leaves the device's
// picture as it is, so no corner is that close to the edge.
class SpotFrame : public DeviceAgainstReference, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SpotFrame, IsClearOfTheConeEdge) {
    const FrameCase& c = GetParam();
    const std::vector<WORD> centre = DeviceFrame(c.frameAngle, c.light);
    for (const float nudge : {-0.01f, 0.01f}) {
        const std::vector<WORD> nudged = DeviceFrame(c.frameAngle + nudge, c.light);
        const Agreement agreement = Compare(centre, nudged);
        EXPECT_GE(agreement.CoveredShare(), kRequiredAgreement)
            << "a turn of " << nudge << " degree from " << c.frameAngle
            << " changes the spot-lit picture: choose another angle; " << Describe(agreement);
    }
}

std::vector<FrameCase> SpotFrames() {
    std::vector<FrameCase> spots;
    for (const FrameCase& c : kFrames) {
        if (c.light == 2) spots.push_back(c);
    }
    return spots;
}

INSTANTIATE_TEST_SUITE_P(DeviceAgainstReference, SpotFrame, ::testing::ValuesIn(SpotFrames()),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reference
