// The platform records keep the exact layouts that vertex buffers and callers rely on.
#include <cstddef>

#include <gtest/gtest.h>

#include "platform/d3d8/d3d8.h"

namespace {

// Pins the byte layout of the records, the numeric result codes, and the path from a failure code
// to an exception. The layouts are compared through a table of measured and expected bytes. The
// last test passes a code and a reason through Fail into ThrowIfFailed and inspects what it
// catches.
TEST(Records, SizesAndOffsetsAreThePlatformsOwn) {
    struct Case {
        const char* what;
        std::size_t actual, expected;
    };
    // Windowed at 28 leaves hDeviceWindow only bytes 24 to 27, so an 8-byte pointer there would
    // fail these rows.
    const Case cases[] = {
        {"D3DVECTOR", sizeof(D3DVECTOR), 12},
        {"D3DMATRIX", sizeof(D3DMATRIX), 64},
        {"D3DCOLORVALUE", sizeof(D3DCOLORVALUE), 16},
        {"D3DMATERIAL8", sizeof(D3DMATERIAL8), 68},
        {"D3DMATERIAL8.Power", offsetof(D3DMATERIAL8, Power), 64},
        {"D3DLIGHT8", sizeof(D3DLIGHT8), 104},
        {"D3DLIGHT8.Position", offsetof(D3DLIGHT8, Position), 52},
        {"D3DLIGHT8.Range", offsetof(D3DLIGHT8, Range), 76},
        {"D3DLIGHT8.Phi", offsetof(D3DLIGHT8, Phi), 100},
        {"D3DPRESENT_PARAMETERS", sizeof(D3DPRESENT_PARAMETERS), 52},
        {"D3DPRESENT_PARAMETERS.hDeviceWindow", offsetof(D3DPRESENT_PARAMETERS, hDeviceWindow), 24},
        {"D3DPRESENT_PARAMETERS.Windowed", offsetof(D3DPRESENT_PARAMETERS, Windowed), 28},
        {"RECT", sizeof(RECT), 16},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(Records, ResultCodesHaveThePlatformsValues) {
    // Results are signed 32-bit, so 0x8876086C reads as 2289436780 - 4294967296 = -2005530516.
    EXPECT_EQ(D3DERR_INVALIDCALL, -2005530516);
    EXPECT_EQ(D3DERR_NOTAVAILABLE, -2005530518);
    EXPECT_EQ(D3DXERR_INVALIDDATA, -2005529767);
    EXPECT_EQ(E_OUTOFMEMORY, -2147024882);
    EXPECT_EQ(platform::ResultName(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
}

TEST(Records, RaisedFailureNamesTheOperationAndTheReason) {
    try {
        // The reason starts with the operation's letters but goes on with '.', not a colon, so the
        // prefix is still added.
        platform::ThrowIfFailed(platform::Fail(D3DXERR_INVALIDDATA, "texture.bmp: no such file"),
                                "texture");
        FAIL() << "a failure code must raise";
    } catch (const platform::PlatformError& error) {
        EXPECT_EQ(error.code, D3DXERR_INVALIDDATA);
        EXPECT_STREQ(error.what(), "texture: texture.bmp: no such file");
    }
    EXPECT_NO_THROW(platform::ThrowIfFailed(D3D_OK, "anything"));
}

}  // namespace
