// LoadSettings on real profiles: the defaults, the appended backslash and the cuts.
#include "settings/settings.h"

#include <string>
#include <vector>

#include "settings/last_folder.h"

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
      {"[Tabulon]\nforms=/srv/forms/\n", "/srv/forms/", "*.tbf"},          // a separator already
      {"[Tabulon]\nforms=/srv/forms\n", "/srv/forms/", "*.tbf"},           // a host path gets "/"
      {"[Tabulon]\nforms=" + x127 + "\n", x127 + "/", "*.tbf"},
      {"[Tabulon]\nforms=" + deep + "\n", deep + "/", "*.tbf"},
      {"[Tabulon]\nextension=*.form\n", "Tabulon/", "*.for"},
      {"[Tabulon]\nextension=*\n", "Tabulon/", "*"},
      {"[Tabulon]\nforms=\nextension=\n", "Tabulon/", "*.tbf"},  // empty counts as missing
      {"[Tabulon]\nforms=\"\"\nextension=''\n", "Tabulon/", "*.tbf"},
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
  // Path only builds the name; nothing creates this file in the new directory.
  setenv("EMBLAZER_PROFILE", Path("missing.ini").c_str(), 1);
  LoadSettings();
  EXPECT_EQ(Settings.FormsDirectory, "Tabulon/");
  EXPECT_EQ(Settings.FormExtension, "*.tbf");
}

// With no forms folder in the profile and no Tabulon here, the lists open where the user last
// pasted; a folder the profile names, a Tabulon that is there, or a remembered folder that is
// gone keep today's choice.
TEST_F(LoadSettingsTest, TheFolderLastPastedIntoStandsInForAMissingDefault) {
  MakeDir("here");
  MakeDir("pasted");
  ASSERT_EQ(chdir(Path("pasted").c_str()), 0);
  ASSERT_TRUE(KeepLastPasteFolder());
  EXPECT_EQ(LastPasteFolder(), Path("pasted"));
  ASSERT_EQ(chdir(Path("here").c_str()), 0);

  Load("[Tabulon]\nextension=*.tbf\n");
  EXPECT_EQ(Settings.FormsDirectory, Path("pasted") + "/");
  Load("[Tabulon]\nforms=\n");  // empty counts as missing
  EXPECT_EQ(Settings.FormsDirectory, Path("pasted") + "/");
  Load("[Tabulon]\nforms=elsewhere\n");  // the profile's word wins, there or not
  EXPECT_EQ(Settings.FormsDirectory, "elsewhere/");

  MakeDir("here/Tabulon");
  Load("[windows]\n");
  EXPECT_EQ(Settings.FormsDirectory, "Tabulon/");
  ASSERT_EQ(rmdir(Path("here/Tabulon").c_str()), 0);

  ASSERT_EQ(rmdir(Path("pasted").c_str()), 0);  // gone too: the default, named as before
  Load("[windows]\n");
  EXPECT_EQ(Settings.FormsDirectory, "Tabulon/");
}

TEST_F(LoadSettingsTest, ARememberedFolderIsTakenOnlyAsWritten) {
  MakeDir("state");
  MakeDir("state/emblazer");
  EnterRoot();
  const std::vector<std::string> unusable = {"",
                                             "\n",
                                             "state\n",
                                             Path("state"),
                                             Path("state") + "\n\n",
                                             Path("state") + std::string("\0x\n", 3)};
  for (const std::string& text : unusable) {
    MakeFile("state/emblazer/last-folder", text);
    EXPECT_EQ(LastPasteFolder(), "") << text;
    Load("[windows]\n");
    EXPECT_EQ(Settings.FormsDirectory, "Tabulon/") << text;
  }
  MakeFile("state/emblazer/last-folder", Path("state") + "\n");
  EXPECT_EQ(LastPasteFolder(), Path("state"));
}

}  // namespace
}  // namespace emb
