// The dialogs' controls placed in pixels of a 96 pixels-per-inch layout,
// scaled to the screen's: dialog units follow the font's average width,
// which differs between the systems' fonts, so the resource script gives
// the controls, their texts and order, and this their exact places.
#pragma once

#include <windows.h>

#include <initializer_list>

namespace tamrisk {

struct PixelPlace {
    int id;
    int left, top;
    int width, height;  // 0, 0: keeps its size (a picture, a label fitted to its text)
};

// Sizes the dialog's client area and places each control.
void LayOutInPixels(HWND dialog, int clientWidth, int clientHeight,
                    std::initializer_list<PixelPlace> places);

// A label as large as its text in its font, keeping its top-left corner.
void FitToText(HWND label);

}  // namespace tamrisk
