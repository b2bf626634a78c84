// The program's resources, held as data: menu, accelerators, dialog templates, icon, and its
// texts (strings.cpp).
#pragma once

#include <chrono>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "ui/platform/platform.h"
#include "ui/resources/ids.h"

namespace app {

const plat::Resources& EmblazerResources();

// A text of the string table; empty for an id it lacks.
std::string_view UiText(TextId id);
// The text with each %s replaced by the next of `values`; a %s past the last value stays.
std::string UiText(TextId id, std::initializer_list<std::string_view> values);

// The help text's lines, in order: each is its tabs, its text and its trailing spaces.
struct HelpLine {
  int tabs;
  const char* text;
  int trailingSpaces;
};
extern const std::span<const HelpLine> HelpLines;

// The About box's texts, shown by its template.
extern const char AboutProductLine[];
extern const char AboutRights[];
extern const char AboutCredits[];
extern const char AboutPortions[];
extern const char AboutSecondHolder[];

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
