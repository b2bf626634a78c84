// The View command, its dialog "QZView" and the preview it draws.
#pragma once

#include <span>

#include "ui/platform/platform.h"

namespace app {

// Edit, View (Ctrl+Insert): pick one form, draw the picture as it would be fitted to it.
void ViewCommand();

bool VIEWDLG(plat::Hwnd dialog, unsigned message, plat::WParam wParam, plat::LParam lParam);

// Where the preview's top-left corner stands in the main window's client area.
inline constexpr int PreviewX = 20, PreviewY = 20;

// Draws a fitted image of B x H bytes at (20, 20): B * 8 pixels wide for an even B; for an odd
// B, (B - 1) * 8 pixels from the first B - 1 bytes of every row. A context, when given, is the
// view command's record of where the preview was drawn.
void DrawPreview(void* context, std::span<const unsigned char> image, int B, int H);

}  // namespace app
