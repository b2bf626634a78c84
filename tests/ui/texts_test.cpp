// The string table's values: each %s takes the next value, as given, and nothing else changes.
#include <gtest/gtest.h>

#include <string>

#include "ui/resources/resources.h"

namespace uitest {
namespace {

TEST(UiTexts, ValuesFillThePlacesInOrder) {
  struct Case {
    app::TextId id;
    std::initializer_list<std::string_view> values;
    std::string filled;
  };
  const Case cases[] = {
      {app::TextPreviewArea,
       {"64", "32", "now has logo."},
       "Logo area 64 by 32 pixels; now has logo."},
      // A value is not read for places of its own, whatever it holds.
      {app::TextNotValidPath, {"C:\\100%s\\"}, "C:\\100%s\\ is not a valid path name"},
      {app::TextPreviewName, {""}, "Preview of "},
      // Too few values: the places left over stay; too many: the rest are not used.
      {app::TextPreviewArea, {"64"}, "Logo area 64 by %s pixels; %s"},
      {app::TextNoFilename, {"unused"}, "No filename specified."},
  };
  for (const Case& c : cases) EXPECT_EQ(app::UiText(c.id, c.values), c.filled);
}

TEST(UiTexts, AnIdOutsideTheTableHasNoText) {
  EXPECT_EQ(app::UiText(static_cast<app::TextId>(app::TextUsage - 1)), "");
  EXPECT_EQ(app::UiText(static_cast<app::TextId>(app::TextUsage - 1), {"x"}), "");
}

}  // namespace
}  // namespace uitest
