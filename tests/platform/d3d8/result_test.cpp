// The line a platform failure raises in the system's own code: the operation and the reason, each
// said once.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/raster/device_harness.h"

namespace {

// Checks how an operation and a reason are joined into one line without naming the operation
// twice. The first test calls FailureMessage directly on a table of pairs; the second provokes a
// real refusal and reads the line from the exception that ThrowIfFailed raises. Both compare the
// whole string, so a change of punctuation fails too.
TEST(FailureMessage, NamesTheOperationOnce) {
    struct Case {
        const char* operation;
        const char* reason;
        const char* expected;
    };
    // A repeated name is dropped only when it ends at the reason's colon, so LockRect does not
    // count as Lock. A bracketed argument is ignored for the match but kept in the output. An
    // empty reason falls back to the code's name.
    const Case cases[] = {
        {"CreateDevice", "CreateDevice: out of memory for the buffers",
         "CreateDevice: out of memory for the buffers"},
        {"SetRenderState(LIGHTING)", "SetRenderState: no render state 300",
         "SetRenderState(LIGHTING): no render state 300"},
        {"font", "font \"Verdana\": no installed face matches",
         "font \"Verdana\": no installed face matches"},
        {"font Name", "font Name: empty", "font Name: empty"},
        // Reasons that name something else keep the operation in front of them.
        {"texture", "texture.bmp: no such file", "texture: texture.bmp: no such file"},
        {"texture", "/opt/lesson/texture.bmp: no such file",
         "texture: /opt/lesson/texture.bmp: no such file"},
        {"CreateFont", "D3DXCreateFont: out of memory",
         "CreateFont: D3DXCreateFont: out of memory"},
        {"Lock", "LockRect: no such level", "Lock: LockRect: no such level"},
        {"font", "fontconfig cannot load its configuration",
         "font: fontconfig cannot load its configuration"},
        {"CreateDevice", "", "CreateDevice: E_OUTOFMEMORY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FailureMessage(E_OUTOFMEMORY, c.operation, c.reason), c.expected)
            << c.operation << " / " << c.reason;
    }
}

// As the set-up meets it: CreateDevice records its reason and the caller names the operation.
TEST(FailureMessage, ARefusedCreateDeviceRaisesOneLineNamingItOnce) {
    Ref<Direct3D8> d3d;
    ASSERT_EQ(CreateSoftwareDirectX8()->Direct3DCreate(&d3d), D3D_OK);
    window::OffscreenTarget target;
    D3DPRESENT_PARAMETERS p = device_tests::WindowedParameters(target.Handle(), 640, 480, true);
    // Only the width is changed after the helper has filled the record; the height stays 480,
    // hence 0x480 in the message.
    p.BackBufferWidth = 0;
    Ref<Direct3DDevice8> device;
    try {
        // The reason is not an argument here: it travels through the platform's recorded failure,
        // so no other failing call may come in between.
        platform::ThrowIfFailed(d3d->CreateDevice(0, D3DDEVTYPE_HAL, target.Handle(),
                                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                                "CreateDevice");
        FAIL() << "CreateDevice accepted a back buffer 0 pixels wide";
    } catch (const platform::PlatformError& error) {
        EXPECT_EQ(std::string(error.what()), "CreateDevice: back buffer 0x480 outside 1..2048");
        EXPECT_EQ(error.code, D3DERR_INVALIDCALL);
    }
}

}  // namespace
