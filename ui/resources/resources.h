// The program's resources, held as data: menu, accelerators, dialog templates and icon.
#pragma once

#include <chrono>

#include "ui/platform/platform.h"

namespace app {

const plat::Resources& EmblazerResources();

// A batch's progress once it has run for ProgressDelay: forms done, forms in all. It shows in a
// bar at ProgressArea of the main window's client area (dialog units), above where the paste
// dialog stands, and in the main window's caption (ProgressCaptionFormat, %s the progress).
inline constexpr char ProgressFormat[] = "%zu of %zu forms";
inline constexpr char ProgressCaptionFormat[] = "Tabulon Emblazer - %s";
inline constexpr plat::Rect ProgressArea{8, 6, 195, 18};
inline constexpr std::chrono::milliseconds ProgressDelay{500};
// How often the bar and the caption change at most: each change costs the window manager and a
// screen reader a round of their own.
inline constexpr std::chrono::milliseconds ProgressRedraw{100};
// How long each progress call goes on answering the window system: a little less than the
// time between calls, so that the batch's end is seen soon after it comes.
inline constexpr std::chrono::milliseconds PumpBetweenCalls{2};

// The icon "Tabulon": 64 x 64, rows of 8 bytes, most significant bit leftmost (icon.cpp).
inline constexpr int IconSize = 64;
extern const unsigned char TabulonIconImage[IconSize * IconSize / 8];  // 1 = white, 0 = black
extern const unsigned char TabulonIconMask[IconSize * IconSize / 8];   // 1 = transparent

}  // namespace app
