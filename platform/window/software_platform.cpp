// The platform objects of the real program: the software device, the helper library, the font object.
#include "platform/window/form_host.h"

namespace window {

PlatformObjects SoftwarePlatform() { return {CreateSoftwareDirectX8, CreateD3DX8, CreateStdFont}; }

}  // namespace window
