// The material and the three lights handed to the device.
#include <cstring>

#include <gtest/gtest.h>

#include "tests/scene/scene_fixture.h"

namespace {

using testing_support::FormOnRecordingDevice;

// Checks the material and the three light records that SetupLights hands to the device, in the
// form's own array and in the copies the device took. ExpectedLight supplies the reference record
// for a slot, and whole records are compared as bytes, so fields that should be zero are covered
// as well. The failure test relies on each record being filled just before its SetLight call,
// which leaves the later ones zero.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The three records, written out field by field.
D3DLIGHT8 ExpectedLight(int slot) {
    // Starts from zero so that each case names only its nonzero fields; the byte comparisons
    // depend on the rest being zero.
    D3DLIGHT8 light = {};
    switch (slot) {
        case 0:
            light.Type = 3;
            light.Diffuse = {1, 1, 1, 0};
            light.Direction = {0, -1, 0};
            break;
        case 1:
            light.Type = 1;
            light.Diffuse = {0, 0, 1, 0};
            light.Position = {5, 0, 2};
            light.Range = 100;
            light.Attenuation1 = 0.05f;
            break;
        default:
            light.Type = 2;
            light.Diffuse = {0, 1, 0, 0};
            light.Position = {-4, 0, 0};
            light.Direction = {1, 0, 0};
            light.Range = 100;
            light.Attenuation1 = 0.05f;
            // The angles are given as bit patterns and copied in, so the match is exact and no
            // decimal literal has to round to the same single.
            std::uint32_t theta = 0x3F060A92, phi = 0x3F5F66F3;
            std::memcpy(&light.Theta, &theta, 4);
            std::memcpy(&light.Phi, &phi, 4);
            break;
    }
    return light;
}

TEST(SetupLights, HandsTheMaterialThenSlotsZeroToTwoAndSwitchesNothingOn) {
    FormOnRecordingDevice f;
    ASSERT_TRUE(f.form.SetupLights());
    EXPECT_EQ(f.platform.log->Calls(),
              (std::vector<std::string>{"SetMaterial(ptr)", "SetLight(0)", "SetLight(1)",
                                        "SetLight(2)"}));

    ASSERT_EQ(f.device->materials.size(), 1u);
    // Zeroed first, so the comparison also requires the fields not set here to be zero.
    D3DMATERIAL8 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(&f.device->materials[0], &material, sizeof material), 0);

    ASSERT_EQ(f.device->lights.size(), 3u);
    for (int slot = 0; slot < 3; ++slot) {
        const D3DLIGHT8 expected = ExpectedLight(slot);
        EXPECT_EQ(std::memcmp(&f.form.Lights[slot], &expected, sizeof expected), 0) << slot;
        EXPECT_EQ(f.device->lights[slot].first, DWORD(slot));
        EXPECT_EQ(std::memcmp(&f.device->lights[slot].second, &expected, sizeof expected), 0) << slot;
    }
    // The byte comparison already covers these; repeating them as integers makes a mismatch in
    // either angle readable.
    EXPECT_EQ(Bits(f.form.Lights[2].Theta), 0x3F060A92u);
    EXPECT_EQ(Bits(f.form.Lights[2].Phi), 0x3F5F66F3u);
}

TEST(SetupLights, StopsAtTheFirstFailureAndLeavesLaterRecordsZero) {
    struct Case {
        const char* failing;
        int occurrence;
        int recordsFilled;  // Lights[0 .. n-1] written
        std::size_t calls;
    };
    // A light's record is written before it is handed over, so the failing slot counts as filled.
    // When the second SetLight fails, records 0 and 1 are filled and three calls are logged,
    // SetMaterial included.
    const Case cases[] = {
        {"SetMaterial", 1, 0, 1},
        {"SetLight", 1, 1, 2},
        {"SetLight", 2, 2, 3},
        {"SetLight", 3, 3, 4},
    };
    for (const Case& c : cases) {
        FormOnRecordingDevice f;
        f.platform.log->FailCall(c.failing, c.occurrence, D3DERR_INVALIDCALL);
        EXPECT_FALSE(f.form.SetupLights()) << c.failing << " " << c.occurrence;
        EXPECT_EQ(f.platform.log->Calls().size(), c.calls);
        const D3DLIGHT8 zero = {};
        for (int slot = 0; slot < 3; ++slot) {
            const D3DLIGHT8 expected = slot < c.recordsFilled ? ExpectedLight(slot) : zero;
            EXPECT_EQ(std::memcmp(&f.form.Lights[slot], &expected, sizeof expected), 0)
                << c.failing << " " << c.occurrence << " slot " << slot;
        }
    }
}

}  // namespace
