// LoadSettings on real profiles: the defaults, the appended backslash and the cuts.
#include "settings/settings.h"

#include <string>

#include "temp_tree.h"

namespace emb {
namespace {

// Writes a small profile into the temporary tree, points EMBLAZER_PROFILE at it, calls
// LoadSettings and compares the global Settings with the expected values. The fixture's TearDown
// puts the variable back, but Settings is shared and outlives each test.
class LoadSettingsTest : public test::TempTree {
 protected:
  void Load(const std::string& profile) {
    // Truncates the previous row's file, so none of its lines reach this load.
    MakeFile("win.ini", profile);
    setenv("EMBLAZER_PROFILE", Path("win.ini").c_str(), 1);
    LoadSettings();
  }
};

TEST_F(LoadSettingsTest, ValuesBecomeTheDirectoryAndPattern) {
  const std::string x127(127, 'x');
  // Its 300 characters would expose a 127-character limit on the directory; the extension is cut,
  // "*.form" to the five characters "*.for".
  const std::string deep = "/srv/" + std::string(300, 'd') + "/forms";  // no cut at 127
  struct Row {
    std::string profile;
    std::string directory;
    std::string extension;
  } rows[] = {
      {"[windows]\nBeep=yes\n", "Tabulon/", "*.tbf"},  // no Tabulon section at all
      {"[Tabulon]\nforms=C:\\FORMS\nextension=*.tbf\n", "C:\\FORMS\\", "*.tbf"},
      {"[Tabulon]\nforms=C:\\FORMS\\\n", "C:\\FORMS\\", "*.tbf"},
      {"[Tabulon]\nforms=A:\n", "A:\\", "*.tbf"},
      {"[Tabulon]\nforms=FORMS\\ARCHIVE\n", "FORMS\\ARCHIVE\\", "*.tbf"},  // a DOS path
      {"[Tabulon]\nforms=/srv/forms/\n", "/srv/forms/", "*.tbf"},   // a separator already
      {"[Tabulon]\nforms=/srv/forms\n", "/srv/forms/", "*.tbf"},    // a host path gets "/"
      {"[Tabulon]\nforms=" + x127 + "\n", x127 + "/", "*.tbf"},
      {"[Tabulon]\nforms=" + deep + "\n", deep + "/", "*.tbf"},
      {"[Tabulon]\nextension=*.form\n", "Tabulon/", "*.for"},
      {"[Tabulon]\nextension=*\n", "Tabulon/", "*"},
      {"[Tabulon]\nforms=\nextension=\n", "Tabulon/", "*.tbf"},  // empty counts as missing
      {"[Tabulon]\nforms=\"\"\nextension=''\n", "Tabulon/", "*.tbf"},
  };
  for (const Row& row : rows) {
    // Most rows expect "*.tbf", so without this reset a value left by the row before could pass
    // for a default.
    Settings.FormsDirectory = "stale";
    Settings.FormExtension = "stale";
    Load(row.profile);
    EXPECT_EQ(Settings.FormsDirectory, row.directory) << row.profile;
    EXPECT_EQ(Settings.FormExtension, row.extension) << row.profile;
  }
}

TEST_F(LoadSettingsTest, WithoutAProfileTheDefaultsAreSet) {
  // Path only builds the name; nothing creates this file in the new directory.
  setenv("EMBLAZER_PROFILE", Path("missing.ini").c_str(), 1);
  LoadSettings();
  EXPECT_EQ(Settings.FormsDirectory, "Tabulon/");
  EXPECT_EQ(Settings.FormExtension, "*.tbf");
}

}  // namespace
}  // namespace emb
