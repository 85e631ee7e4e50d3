// Opening font faces with FreeType, shared by the standard font object (which checks the face it
// matched) and the D3DX fonts (which draw with it).
#pragma once

#include <string>

#include "platform/d3d8/result.h"

// FreeType's handles, declared here so that users of this header need no FreeType headers.
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace std_font {

// The em heights a font may be made at, in pixels.
inline constexpr int kMinPixelSize = 1;
inline constexpr int kMaxPixelSize = 1024;

// Opens face faceIndex of file in a FreeType library of its own (a library is not to be shared
// between threads without a lock), and sets its em height when pixelSize is not 0. The file is
// mapped into memory while the face is open. On failure nothing stays open and the reason names the
// file and what failed: the file itself ("Too many open files", "out of memory") or FreeType.
HRESULT OpenScalableFace(const std::string& file, int faceIndex, int pixelSize,
                         FT_LibraryRec_** library, FT_FaceRec_** face);

// Closes what OpenScalableFace opened; either may be null.
void CloseFace(FT_LibraryRec_* library, FT_FaceRec_* face);

// Whether FreeType can open face faceIndex of file as a scalable face. A failure is recorded with a
// one-line reason that names the file.
HRESULT CheckScalableFace(const std::string& file, int faceIndex);

// FreeType's own text for an error code ("unknown file format", "out of memory"), or the code in hex
// where FreeType has none, for a failure's reason.
std::string FreeTypeReason(int error);

}  // namespace std_font
