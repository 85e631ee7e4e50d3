// The bundled face of a build without fontconfig.
#include "platform/std_font/bundled_face.h"

#include <cctype>

namespace std_font {

namespace {

// Drops only the space character and lowercases byte by byte: "DejaVu Sans" becomes "dejavusans",
// while hyphens and tabs still count.
std::string Folded(std::string_view name) {
    std::string folded;
    for (const char c : name) {
        if (c == ' ') continue;
        // Without the unsigned char cast, a byte above 127 could reach tolower as a negative
        // value, which is undefined.
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

}  // namespace

bool SameFamily(std::string_view a, std::string_view b) { return Folded(a) == Folded(b); }

#if defined(PRISMATICA_BUNDLED_FACE)
// Writes both outputs only on a match; on failure they keep the caller's values.
HRESULT MatchBundledFace(const std::string& family, std::string* file, int* faceIndex) {
    if (!SameFamily(family, PRISMATICA_BUNDLED_FACE_FAMILY)) {
        return platform::Fail(E_FAIL, "font \"" + family + "\": no face bundled for it (the one "
                                      "face there is is for \"" PRISMATICA_BUNDLED_FACE_FAMILY "\")");
    }
    *file = PRISMATICA_BUNDLED_FACE_FILE;
    *faceIndex = PRISMATICA_BUNDLED_FACE_INDEX;
    return D3D_OK;
}
#endif

}  // namespace std_font
