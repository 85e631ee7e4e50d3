// The face a build without fontconfig carries (the page's): the build matched the overlay's family
// with fontconfig on the machine that built it and bundled the face it found, at the path the
// build names (PRISMATICA_BUNDLED_FACE_FILE, _INDEX, _FAMILY).
#pragma once

#include <string>
#include <string_view>

#include "platform/d3d8/result.h"

namespace std_font {

// Whether two family names are the same family as fontconfig compares them: letters without
// regard to case, spaces left out.
bool SameFamily(std::string_view a, std::string_view b);

// The bundled face, for the family it was matched for; any other family has no face here and
// fails with a reason that names the one there is.
HRESULT MatchBundledFace(const std::string& family, std::string* file, int* faceIndex);

}  // namespace std_font
