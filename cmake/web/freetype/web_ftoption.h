/* FreeType's options in the WebAssembly build: Debian's, less compressed (WOFF) faces, which would
   need zlib; the page's face is a plain TrueType file. */
#include <freetype/config/ftoption.h>
#undef FT_CONFIG_OPTION_USE_ZLIB
