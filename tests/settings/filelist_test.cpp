// The file list's navigation rules on real directories: the pending directory a choice of
// entries makes, and where the listing of it then stands.
#include "settings/filelist.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/dirlist.h"
#include "settings/settings.h"
#include "temp_tree.h"

namespace emb {
namespace {

using Entries = std::vector<std::string>;

class FileListTest : public test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    for (const char* f : {"a.tbf", "b.tbf", "[x].tbf", "c.txt"}) MakeFile(f);
    for (const char* d : {"Sub", "beta", "-x-", "a]b"}) MakeDir(d);
    MakeFile("Sub/in.tbf");
    EnterRoot();
    Settings.FormsDirectory.clear();
    Settings.FormExtension = "*.tbf";
  }

  // The list as a dialog shows it after listing the pending directory, which is then emptied.
  Entries ListPending() {
    DirListing listing;
    EXPECT_TRUE(ListDirectory(ListingPath(Settings.FormsDirectory), ListFlags, listing))
        << Settings.FormsDirectory;
    Settings.FormsDirectory.clear();
    return listing.entries;
  }
  static std::vector<ListEntry> Selecting(const Entries& shown, const Entries& selected) {
    std::vector<ListEntry> entries;
    for (const std::string& text : shown)
      entries.push_back(
          {text, std::find(selected.begin(), selected.end(), text) != selected.end()});
    return entries;
  }
  static Entries RootEntries() {
    return {"./[x].tbf", "a.tbf", "b.tbf", "[..]", "[./-x-]", "[a]b]", "[beta]", "[Sub]"};
  }
};

TEST_F(FileListTest, ListingSpecIsTheDirectoryAndTheExtension) {
  EXPECT_EQ(ListingPath(""), "*.tbf");
  EXPECT_EQ(ListingPath("Tabulon\\"), "Tabulon\\*.tbf");
  EXPECT_EQ(ListingPath("c:"), "c:*.tbf");
  EXPECT_EQ(ListFlags, 0x4010u);
}

TEST_F(FileListTest, EnterListEntrySetsThePendingDirectory) {
  struct Row {
    const char* entry;
    const char* directory;
  } rows[] = {{"[-c-]", "c:"},
              {"[Sub]", "Sub\\"},
              {"[..]", "..\\"},
              {"[a]b]", "a]b\\"},
              {"[./-x-]", "./-x-\\"}};
  for (const Row& row : rows) {
    EnterListEntry(row.entry);
    EXPECT_EQ(Settings.FormsDirectory, row.directory) << row.entry;
  }
}

TEST_F(FileListTest, OpenActionEntersTheFirstSelectedDirectory) {
  struct Row {
    Entries selected;
    bool entered;
    std::string now;  // the directory current after the next listing
  } rows[] = {
      {{"[beta]", "[Sub]"}, true, "beta"},                      // the one nearer the top
      {{"a.tbf", "./[x].tbf", "b.tbf", "[Sub]"}, true, "Sub"},  // files passed over
      {{"./[x].tbf"}, false, ""},  // a file beginning with [ is no directory
      {{"[./-x-]"}, true, "-x-"},  // a directory beginning with - is no drive
      {{"[a]b]"}, true, "a]b"},
      {{}, false, ""},  // nothing selected: the same list again
  };
  for (const Row& row : rows) {
    EnterRoot();
    const Entries shown = ListPending();
    ASSERT_EQ(shown, RootEntries());
    EXPECT_EQ(EnterFirstSelectedDirectory(Selecting(shown, row.selected)), row.entered);
    ListPending();
    EXPECT_EQ(test::CurrentDirectory(), row.now.empty() ? root_ : Path(row.now));
  }
}

TEST_F(FileListTest, OpenActionOnTheParentAndOnAnEmptyList) {
  ASSERT_EQ(chdir(Path("Sub").c_str()), 0);
  const Entries shown = ListPending();
  ASSERT_EQ(shown, (Entries{"in.tbf", "[..]"}));
  EXPECT_TRUE(EnterFirstSelectedDirectory(Selecting(shown, {"[..]"})));
  EXPECT_EQ(ListPending(), RootEntries());
  EXPECT_EQ(test::CurrentDirectory(), root_);

  EXPECT_FALSE(EnterFirstSelectedDirectory({}));
  EXPECT_EQ(Settings.FormsDirectory, "");
}

TEST_F(FileListTest, OpenActionOnADriveEntrySetsTheDrive) {
  // No drives here, but a list may show one; it comes first as the first selected.
  Entries shown = RootEntries();
  shown.insert(shown.begin(), "[-a-]");
  EXPECT_TRUE(EnterFirstSelectedDirectory(Selecting(shown, {"[-a-]", "[Sub]"})));
  EXPECT_EQ(Settings.FormsDirectory, "a:");
  DirListing listing;
  EXPECT_FALSE(ListDirectory(ListingPath(Settings.FormsDirectory), ListFlags, listing));
  EXPECT_EQ(test::CurrentDirectory(), root_);
}

TEST_F(FileListTest, ViewSelectionEntersDirectoriesAtOnceAndChoosesFiles) {
  struct Row {
    const char* entry;
    const char* listPath;
    const char* chosen;
  } rows[] = {
      {"b.tbf", "", "b.tbf"},      {"./[x].tbf", "", "./[x].tbf"},  // opens by the listed name
      {"[Sub]", "Sub\\*.tbf", ""}, {"[..]", "..\\*.tbf", ""},      {"[-c-]", "c:*.tbf", ""},
  };
  Settings.FormsDirectory = "pending\\";  // the view dialog's way bypasses it
  for (const Row& row : rows) {
    std::string selection;
    const bool isDirectory = SelectEntry(row.entry, selection);
    const ViewChoice choice = ViewSelectionRule(isDirectory, selection);
    EXPECT_EQ(choice.listPath, row.listPath) << row.entry;
    EXPECT_EQ(choice.chosenName, row.chosen) << row.entry;
  }
  EXPECT_EQ(access("./[x].tbf", R_OK), 0);
  EXPECT_EQ(Settings.FormsDirectory, "pending\\");
}

// A box names a relative pending directory after the folder it is taken in: the host's current
// directory, or the current drive's folder once a drive is current.
TEST_F(FileListTest, ARelativeDirectoryIsNamedAfterTheFolderItIsTakenIn) {
  struct Row {
    char drive;
    std::string directory, named;
  } rows[] = {
      {0, "", ""},  // nothing pending: the bare box stays bare
      {0, "C:\\FORMS\\", "C:\\FORMS\\"},
      {0, "c:", "c:"},
      {0, "/srv/forms/", "/srv/forms/"},
      {0, "\\FORMS\\", "\\FORMS\\"},
      {0, "Tabulon/", root_ + "/Tabulon/"},
      {0, "FORMS\\ARCHIVE\\", root_ + "/FORMS/ARCHIVE/"},
      {'C', "Tabulon\\", "C:\\TABULON\\Tabulon\\"},
      {'D', "..\\", "D:\\..\\"},
  };
  Settings.Drives.current[2] = {"TABULON"};
  for (const Row& row : rows) {
    Settings.Drives.drive = row.drive;
    EXPECT_EQ(AbsoluteFolderText(row.directory), row.named) << row.directory;
  }
  Settings.Drives = DriveMap{};
}

}  // namespace
}  // namespace emb
