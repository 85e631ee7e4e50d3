// The face a build without fontconfig carries: family names compared as fontconfig compares them,
// and, in such a build, the font object resolving the overlay's family to that face.
#include <string>

#include <gtest/gtest.h>

#include "platform/std_font/bundled_face.h"
#include "platform/std_font/font_face.h"
#include "platform/std_font/std_font.h"

namespace {

struct FamilyCase {
    const char* a;
    const char* b;
    bool same;
};

TEST(BundledFace, FamiliesCompareWithoutCaseOrSpaces) {
    for (const FamilyCase& c : {FamilyCase{"Verdana", "Verdana", true},
                                FamilyCase{"Verdana", "VERDANA", true},
                                FamilyCase{"DejaVu Sans", "dejavusans", true},
                                FamilyCase{" Dejavu  Sans ", "DejaVu Sans", true},
                                FamilyCase{"Verdana", "Verdan", false},
                                FamilyCase{"Verdana", "Verdana Pro", false},
                                FamilyCase{"", "Verdana", false}}) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(std_font::SameFamily(c.a, c.b), c.same);
    }
}

#if defined(__EMSCRIPTEN__)
// The build bundles fontconfig's match for Verdana on the build machine (DejaVu Sans on Debian) at
// /fonts/ of the program's file system.
TEST(BundledFace, VerdanaResolvesToTheBundledFaceWhichFreeTypeOpens) {
    Ref<StdFont> font = CreateStdFont();
    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("verdana")), S_OK);
    ASSERT_EQ(font->PutProperty(DISPID_FONT_SIZE, std::int16_t{12}), S_OK);
    Ref<IFont> view;
    ASSERT_EQ(font->QueryIFont(&view), S_OK);
    HFONT handle = nullptr;
    ASSERT_EQ(view->get_hFont(&handle), S_OK) << platform::LastFailureReason();
    EXPECT_EQ(handle->file, "/fonts/DejaVuSans.ttf");
    EXPECT_EQ(handle->faceIndex, 0);
    EXPECT_EQ(handle->pixelSize, 16);
    EXPECT_EQ(std_font::CheckScalableFace(handle->file, handle->faceIndex), D3D_OK);
}

TEST(BundledFace, AnotherFamilyHasNoFaceAndTheReasonNamesTheOneThereIs) {
    Ref<StdFont> font = CreateStdFont();
    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("Courier New")), S_OK);
    Ref<IFont> view;
    ASSERT_EQ(font->QueryIFont(&view), S_OK);
    HFONT handle = nullptr;
    EXPECT_EQ(view->get_hFont(&handle), E_FAIL);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(platform::LastFailureReason(),
              "font \"Courier New\": no face bundled for it (the one face there is is for "
              "\"Verdana\")");
}
#endif

}  // namespace
