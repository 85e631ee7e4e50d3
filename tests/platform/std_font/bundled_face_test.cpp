// The face a build without fontconfig carries: family names compared as fontconfig compares them,
// and, in such a build, the font object resolving the overlay's family to that face.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(PRISMATICA_CUT_FACE)
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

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
// /fonts/ of the program's file system (the whole face in a test, the cut one in the page).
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

#if defined(PRISMATICA_CUT_FACE)
// A glyph as the D3DX font draws it: loaded with the face's own hinting, rendered to 8-bit
// coverage, with its placement and advance.
struct DrawnGlyph {
    int left = 0, top = 0, advance = 0, width = 0, rows = 0;
    std::vector<unsigned char> coverage;
    bool operator==(const DrawnGlyph&) const = default;
};

struct Metrics {
    long ascender = 0, descender = 0, height = 0;
    bool operator==(const Metrics&) const = default;
};

class OpenFace {
public:
    OpenFace(const std::string& file, int index, int pixels) {
        EXPECT_EQ(std_font::OpenScalableFace(file, index, pixels, &library_, &face_), D3D_OK)
            << platform::LastFailureReason();
    }
    ~OpenFace() { std_font::CloseFace(library_, face_); }
    OpenFace(const OpenFace&) = delete;
    OpenFace& operator=(const OpenFace&) = delete;

    Metrics SizeMetrics() const {
        const FT_Size_Metrics& m = face_->size->metrics;
        return {m.ascender, m.descender, m.height};
    }

    DrawnGlyph Draw(char32_t codePoint) const {
        DrawnGlyph drawn;
        const FT_UInt index = FT_Get_Char_Index(face_, codePoint);
        EXPECT_NE(index, 0u);
        EXPECT_EQ(FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP), 0);
        EXPECT_EQ(FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_GlyphSlot slot = face_->glyph;
        drawn.left = slot->bitmap_left;
        drawn.top = slot->bitmap_top;
        drawn.advance = static_cast<int>(slot->advance.x);
        drawn.width = static_cast<int>(slot->bitmap.width);
        drawn.rows = static_cast<int>(slot->bitmap.rows);
        for (int row = 0; row < drawn.rows; ++row) {
            const unsigned char* line = slot->bitmap.buffer + row * slot->bitmap.pitch;
            drawn.coverage.insert(drawn.coverage.end(), line, line + drawn.width);
        }
        return drawn;
    }

    bool Ok() const { return face_ != nullptr; }

private:
    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* face_ = nullptr;
};

// The page carries the face cut down to the overlay's characters (the tests have the whole face in
// its place); each of them, at the overlay's size and at sizes about it, must draw byte for byte as
// from the whole face, and the line's metrics must be the whole face's.
TEST(BundledFace, TheCutFaceDrawsTheOverlaysCharactersAsTheWholeFace) {
    Ref<StdFont> font = CreateStdFont();
    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), S_OK);
    Ref<IFont> view;
    ASSERT_EQ(font->QueryIFont(&view), S_OK);
    HFONT handle = nullptr;
    ASSERT_EQ(view->get_hFont(&handle), S_OK) << platform::LastFailureReason();
    const std::string text = PRISMATICA_WEB_FACE_TEXT;
    for (const int pixels : {9, 12, 16, 21, 32, 48}) {
        SCOPED_TRACE(pixels);
        const OpenFace cut(PRISMATICA_CUT_FACE, 0, pixels);
        const OpenFace whole(handle->file, handle->faceIndex, pixels);
        ASSERT_TRUE(cut.Ok() && whole.Ok());
        EXPECT_EQ(cut.SizeMetrics(), whole.SizeMetrics());
        for (const char c : text) {
            SCOPED_TRACE(std::string(1, c));
            EXPECT_EQ(cut.Draw(static_cast<unsigned char>(c)), whole.Draw(static_cast<unsigned char>(c)));
        }
    }
}
#endif

}  // namespace
