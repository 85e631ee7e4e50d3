// A font handle: the face and pixel size a standard font object resolved to, as fonts are made from.
#pragma once

#include <string>

// What a font handle resolves to: the face file and its index in it, and the em height in pixels.
struct FontHandle {
    std::string family;  // the family asked for
    std::string file;    // the face fontconfig matched
    int faceIndex = 0;
    int pixelSize = 0;
};
using HFONT = const FontHandle*;
