// The program's resources, held as data: menu, accelerators, dialog templates and icon.
#pragma once

#include <chrono>

#include "ui/platform/platform.h"

namespace app {

const plat::Resources& EmblazerResources();

// The main window's caption while a batch has run for ProgressDelay: forms done, forms in all.
inline constexpr char ProgressCaptionFormat[] = "Tabulon Emblazer - %zu of %zu forms";
inline constexpr std::chrono::milliseconds ProgressDelay{500};

// The icon "Tabulon": 64 x 64, rows of 8 bytes, most significant bit leftmost (icon.cpp).
inline constexpr int IconSize = 64;
extern const unsigned char TabulonIconImage[IconSize * IconSize / 8];  // 1 = white, 0 = black
extern const unsigned char TabulonIconMask[IconSize * IconSize / 8];   // 1 = transparent

}  // namespace app
