// The standard font object: its Name and Size through the dispatch-style setter, its IFont view,
// and the font handle fontconfig resolves for it.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "platform/std_font/std_font.h"
#include "tests/platform/std_font/child_process.h"

namespace {

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

HFONT HandleOf(const Ref<StdFont>& font) {
    Ref<IFont> view;
    EXPECT_EQ(font->QueryIFont(&view), S_OK);
    HFONT handle = nullptr;
    EXPECT_EQ(view->get_hFont(&handle), S_OK) << platform::LastFailureReason();
    return handle;
}

TEST(StdFont, TwelvePointVerdanaResolvesToDejaVuSansAtSixteenPixels) {
    Ref<StdFont> font = CreateStdFont();
    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), S_OK);
    ASSERT_EQ(font->PutProperty(DISPID_FONT_SIZE, std::int16_t{12}), S_OK);
    HFONT handle = HandleOf(font);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->family, "Verdana");
    // Verdana is not installed on Linux; fontconfig's match on Debian is DejaVu Sans.
    EXPECT_EQ(BaseName(handle->file), "DejaVuSans.ttf");
    EXPECT_EQ(handle->faceIndex, 0);
    EXPECT_EQ(handle->pixelSize, 16);  // 12 pt at 96 dpi: 12 · 96 / 72
}

struct SizeCase {
    const char* name;
    Variant size;
    int pixels;  // round(points · 96 / 72), worked by hand
};

class SizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTest, EmHeightIsThePointSizeAtNinetySixDpi) {
    Ref<StdFont> font = CreateStdFont();
    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), S_OK);
    ASSERT_EQ(font->PutProperty(DISPID_FONT_SIZE, GetParam().size), S_OK);
    EXPECT_EQ(HandleOf(font)->pixelSize, GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeTest,
    ::testing::Values(SizeCase{"Int16Twelve", std::int16_t{12}, 16},
                      SizeCase{"Int32Nine", std::int32_t{9}, 12},
                      SizeCase{"Int32Eleven", std::int32_t{11}, 15},  // 14.67
                      SizeCase{"DoubleTwelve", 12.0, 16},
                      SizeCase{"DoubleTenAndAHalf", 10.5, 14},
                      SizeCase{"DoubleSevenAndAHalf", 7.5, 10},
                      SizeCase{"DoubleTen", 10.0, 13}),  // 13.33
    [](const auto& info) { return std::string(info.param.name); });

TEST(StdFont, IFontIsTheSameObjectAndItsHandleFollowsNameAndSize) {
    Ref<StdFont> font = CreateStdFont();
    Ref<IFont> view, again;
    ASSERT_EQ(font->QueryIFont(&view), S_OK);
    ASSERT_EQ(font->QueryIFont(&again), S_OK);
    EXPECT_EQ(view, again);
    EXPECT_EQ(dynamic_cast<StdFont*>(view.get()), font.get());

    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), S_OK);
    ASSERT_EQ(font->PutProperty(DISPID_FONT_SIZE, std::int16_t{12}), S_OK);
    HFONT handle = nullptr;
    ASSERT_EQ(view->get_hFont(&handle), S_OK);
    EXPECT_EQ(handle->pixelSize, 16);

    ASSERT_EQ(font->PutProperty(DISPID_FONT_SIZE, std::int32_t{24}), S_OK);
    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("DejaVu Sans Mono")), S_OK);
    ASSERT_EQ(view->get_hFont(&handle), S_OK);
    EXPECT_EQ(handle->pixelSize, 32);
    EXPECT_EQ(handle->family, "DejaVu Sans Mono");
    EXPECT_EQ(BaseName(handle->file), "DejaVuSansMono.ttf");
}

// The face and index fontconfig's own start (FcInitLoadConfigAndFonts) matches for a family, by
// the steps a font's match takes.
std::pair<std::string, int> FontconfigsOwnMatch(FcConfig* config, const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    std::pair<std::string, int> face{"", 0};
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        face.first = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &face.second);
    }
    if (match != nullptr) FcPatternDestroy(match);
    return face;
}

// The font object loads the system's configuration without the templates that fontconfig's own
// start also reads for listing tools; every family, aliases and generic names among them, must
// still match the face that fontconfig's own start matches.
TEST(StdFont, FamiliesMatchTheFacesOfFontconfigsOwnStart) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    ASSERT_NE(config, nullptr);
    for (const char* family : {"Verdana", "sans-serif", "serif", "monospace", "Arial", "Helvetica",
                               "Times New Roman", "Courier New", "DejaVu Sans Mono", "Nimbus Sans",
                               "Symbol", "no such family at all"}) {
        SCOPED_TRACE(family);
        Ref<StdFont> font = CreateStdFont();
        ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string(family)), S_OK);
        HFONT handle = HandleOf(font);
        ASSERT_NE(handle, nullptr);
        const auto [file, index] = FontconfigsOwnMatch(config, family);
        EXPECT_EQ(handle->file, file);
        EXPECT_EQ(handle->faceIndex, index);
    }
    FcConfigDestroy(config);
}

// Resolves the demo's font with no descriptor free, and prints the reason; 0 when that fails.
int ResolveWithNoDescriptorFree() {
    Ref<StdFont> font = CreateStdFont();
    Ref<IFont> view;
    if (font->PutProperty(DISPID_FONT_NAME, std::string("Verdana")) != S_OK ||
        font->QueryIFont(&view) != S_OK) {
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowestFree);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    if (lowestFree < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    HFONT handle = nullptr;
    const HRESULT hr = view->get_hFont(&handle);
    std::fprintf(stderr, "%s\n", platform::LastFailureReason().c_str());
    return hr == E_FAIL && handle == nullptr ? 0 : 1;
}

// With no descriptor free as fontconfig first reads its configuration, the font's handle fails with
// one line naming the file and the cause, and fontconfig's own complaint (that it cannot load its
// default configuration) stays off standard error. Where an earlier test in the same process has
// loaded the configuration (not under CTest, which runs each test alone), it is the face file that
// cannot be opened, for the same reason.
TEST(StdFont, NoDescriptorIsTheReasonGiven) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to check a virtual call";
#endif
    const font_tests::ChildResult child = font_tests::RunInChild(ResolveWithNoDescriptorFree);
    EXPECT_EQ(child.status, 0);
    const std::regex expected("font \"Verdana\": (fontconfig cannot read its configuration )?[^ ]+: "
                              "Too many open files\n");
    EXPECT_TRUE(std::regex_match(child.printed, expected)) << child.printed;
}

struct RefusedCase {
    const char* name;
    DISPID id;
    Variant value;
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, BadPropertiesAreRefusedAndChangeNothing) {
    Ref<StdFont> font = CreateStdFont();
    ASSERT_EQ(font->PutProperty(DISPID_FONT_NAME, std::string("Verdana")), S_OK);
    ASSERT_EQ(font->PutProperty(DISPID_FONT_SIZE, std::int16_t{12}), S_OK);
    platform::SetFailureReason("");
    EXPECT_EQ(font->PutProperty(GetParam().id, GetParam().value), E_INVALIDARG);
    EXPECT_FALSE(platform::LastFailureReason().empty());
    HFONT handle = HandleOf(font);
    EXPECT_EQ(handle->family, "Verdana");
    EXPECT_EQ(handle->pixelSize, 16);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedTest,
    ::testing::Values(
        RefusedCase{"NameNotAString", DISPID_FONT_NAME, std::int16_t{3}},
        RefusedCase{"EmptyName", DISPID_FONT_NAME, std::string()},
        RefusedCase{"SizeNotANumber", DISPID_FONT_SIZE, std::string("12")},
        RefusedCase{"SizeMissing", DISPID_FONT_SIZE, std::monostate()},
        RefusedCase{"SizeZero", DISPID_FONT_SIZE, std::int16_t{0}},
        RefusedCase{"SizeNegative", DISPID_FONT_SIZE, std::int32_t{-12}},
        RefusedCase{"SizeBelowOnePixel", DISPID_FONT_SIZE, 0.3},
        RefusedCase{"SizeNotFinite", DISPID_FONT_SIZE, std::numeric_limits<double>::quiet_NaN()},
        RefusedCase{"SizeHuge", DISPID_FONT_SIZE, 1e9},
        RefusedCase{"UnknownProperty", 7, std::int16_t{1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
