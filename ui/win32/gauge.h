// The download dialog's progress gauge, a window class of its own: black
// fill from the left over white, the whole-number percentage centred, each
// of its pixels in the colour opposite to what lies under it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tamrisk {

inline constexpr char kGaugeClass[] = "TamriskGauge";
// wParam: the maximum (the minimum is 0); then wParam: the value.
inline constexpr UINT kGaugeSetRange = WM_USER + 1;
inline constexpr UINT kGaugeSetProgress = WM_USER + 2;

// Before any dialog that holds a gauge is made.
bool RegisterGaugeClass(HINSTANCE instance);

}  // namespace tamrisk
