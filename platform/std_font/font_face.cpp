// Opening font faces with FreeType.
#include "platform/std_font/font_face.h"

#include <cassert>
#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/records/d3d8constants.h"
#include "platform/d3d8/result.h"

namespace std_font {

std::string FreeTypeReason(int error) {
    char text[48];
    std::snprintf(text, sizeof text, "FreeType error 0x%02X", static_cast<unsigned>(error));
    std::string reason = text;
    if (const char* name = FT_Error_String(static_cast<FT_Error>(error))) {
        reason += " (";
        reason += name;
        reason += ")";
    }
    return reason;
}

void CloseFace(FT_Library library, FT_Face face) {
    // Closing what we opened can only fail on a handle that is not ours: a bug of this file.
    if (face != nullptr) {
        [[maybe_unused]] const FT_Error faceError = FT_Done_Face(face);
        assert(faceError == 0);
    }
    if (library != nullptr) {
        [[maybe_unused]] const FT_Error libraryError = FT_Done_FreeType(library);
        assert(libraryError == 0);
    }
}

HRESULT OpenScalableFace(const std::string& file, int faceIndex, int pixelSize, FT_Library* library,
                         FT_Face* face) {
    *library = nullptr;
    *face = nullptr;
    FT_Library newLibrary = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&newLibrary)) {
        return platform::Fail(E_FAIL, "FreeType: cannot start: " + FreeTypeReason(error));
    }
    FT_Face newFace = nullptr;
    if (const FT_Error error = FT_New_Face(newLibrary, file.c_str(), faceIndex, &newFace)) {
        CloseFace(newLibrary, nullptr);
        const HRESULT code = error == FT_Err_Cannot_Open_Resource ? E_FAIL : D3DXERR_INVALIDDATA;
        return platform::Fail(code, file + ": FreeType cannot open face " +
                                        std::to_string(faceIndex) + ": " + FreeTypeReason(error));
    }
    if (!FT_IS_SCALABLE(newFace)) {
        CloseFace(newLibrary, newFace);
        return platform::Fail(D3DXERR_INVALIDDATA, file + ": not a scalable face");
    }
    if (pixelSize != 0) {
        if (const FT_Error error =
                FT_Set_Pixel_Sizes(newFace, 0, static_cast<FT_UInt>(pixelSize))) {
            CloseFace(newLibrary, newFace);
            return platform::Fail(D3DXERR_INVALIDDATA,
                                  file + ": cannot be sized to " + std::to_string(pixelSize) +
                                      " pixels: " + FreeTypeReason(error));
        }
    }
    *library = newLibrary;
    *face = newFace;
    return D3D_OK;
}

HRESULT CheckScalableFace(const std::string& file, int faceIndex) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const HRESULT hr = OpenScalableFace(file, faceIndex, 0, &library, &face);
    if (FAILED(hr)) return hr;
    CloseFace(library, face);
    return D3D_OK;
}

}  // namespace std_font
