// LoadSettings on real profiles: the defaults, the appended backslash and the cuts.
#include "settings/settings.h"

#include <string>

#include "temp_tree.h"

namespace emb {
namespace {

class LoadSettingsTest : public test::TempTree {
 protected:
  void Load(const std::string& profile) {
    MakeFile("win.ini", profile);
    setenv("EMBLAZER_PROFILE", Path("win.ini").c_str(), 1);
    LoadSettings();
  }
};

TEST_F(LoadSettingsTest, ValuesBecomeTheDirectoryAndPattern) {
  const std::string x127(127, 'x');
  const std::string cut = std::string(126, 'y') + "\\";  // 127th character a backslash
  struct Row {
    std::string profile;
    std::string directory;
    std::string extension;
  } rows[] = {
      {"[windows]\nBeep=yes\n", "Tabulon\\", "*.tbf"},  // no Tabulon section at all
      {"[Tabulon]\nforms=C:\\FORMS\nextension=*.tbf\n", "C:\\FORMS\\", "*.tbf"},
      {"[Tabulon]\nforms=C:\\FORMS\\\n", "C:\\FORMS\\", "*.tbf"},
      {"[Tabulon]\nforms=A:\n", "A:\\", "*.tbf"},
      {"[Tabulon]\nforms=/srv/forms/\n", "/srv/forms/\\", "*.tbf"},
      {"[Tabulon]\nforms=" + x127 + "\n", x127 + "\\", "*.tbf"},  // 128 characters
      {"[Tabulon]\nforms=" + x127 + "zzzz\n", x127 + "\\", "*.tbf"},  // cut to 127 first
      {"[Tabulon]\nforms=" + cut + "zz\n", cut, "*.tbf"},  // the cut leaves a backslash last
      {"[Tabulon]\nextension=*.form\n", "Tabulon\\", "*.for"},
      {"[Tabulon]\nextension=*\n", "Tabulon\\", "*"},
      {"[Tabulon]\nforms=\nextension=\n", "Tabulon\\", "*.tbf"},  // empty counts as missing
      {"[Tabulon]\nforms=\"\"\nextension=''\n", "Tabulon\\", "*.tbf"},
  };
  for (const Row& row : rows) {
    Settings.FormsDirectory = "stale";
    Settings.FormExtension = "stale";
    Load(row.profile);
    EXPECT_EQ(Settings.FormsDirectory, row.directory) << row.profile;
    EXPECT_EQ(Settings.FormExtension, row.extension) << row.profile;
  }
}

TEST_F(LoadSettingsTest, WithoutAProfileTheDefaultsAreSet) {
  setenv("EMBLAZER_PROFILE", Path("missing.ini").c_str(), 1);
  LoadSettings();
  EXPECT_EQ(Settings.FormsDirectory, "Tabulon\\");
  EXPECT_EQ(Settings.FormExtension, "*.tbf");
}

}  // namespace
}  // namespace emb
