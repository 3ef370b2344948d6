// The windows' JPEG pictures, stored as resources and decoded by the
// Windows Imaging Component.
#pragma once

#include <windows.h>

namespace tamrisk {

// A bitmap of the picture at its own size, or null (traced) when it cannot
// be decoded. COM must be started on this thread.
HBITMAP LoadJpegPicture(HINSTANCE instance, int resourceId);

}  // namespace tamrisk
