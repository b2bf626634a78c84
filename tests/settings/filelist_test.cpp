// The file list's navigation on real directories, through a small list host that keeps the
// entries and the selection in memory and records message boxes.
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

struct Message {
  plat::Window* owner;
  std::string text;
  unsigned style;
  bool operator==(const Message&) const = default;
};

// One dialog's list and path text, as the layer would keep them.
struct Host {
  int listId = 0;
  Entries entries;
  std::vector<bool> selection;
  std::string path;
  std::vector<Message> messages;
  int listings = 0;
};
Host host;
char dialogObject;
plat::Window* const Dialog = reinterpret_cast<plat::Window*>(&dialogObject);

int HostDirList(plat::Window*, const std::string& spec, int listId, int pathId, unsigned flags) {
  ++host.listings;
  EXPECT_EQ(flags, 0x4010u);
  EXPECT_EQ(pathId, listId - 1);
  DirListing listing;
  if (!ListDirectory(spec, flags, listing)) return 0;
  host.listId = listId;
  host.entries = listing.entries;
  host.selection.assign(host.entries.size(), false);
  host.path = listing.path;
  return 1;
}
int HostDirSelect(plat::Window*, std::string& out, int listId) {
  EXPECT_EQ(listId, host.listId);
  for (std::size_t i = 0; i < host.entries.size(); ++i)
    if (host.selection[i]) return SelectEntry(host.entries[i], out) ? 1 : 0;
  out.clear();
  return 0;
}
int HostCount(plat::Window*, int listId) {
  EXPECT_EQ(listId, host.listId);
  return static_cast<int>(host.entries.size());
}
bool HostSelected(plat::Window*, int, int index) { return host.selection.at(index); }
std::string HostText(plat::Window*, int, int index) { return host.entries.at(index); }
int HostMessageBox(plat::Window* owner, const std::string& text, unsigned style) {
  host.messages.push_back({owner, text, style});
  return 1;
}

class FileListTest : public test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    host = Host{};
    ListHost = {HostDirList, HostDirSelect, HostCount, HostSelected, HostText, HostMessageBox};
    for (const char* f : {"a.tbf", "b.tbf", "[x].tbf", "c.txt"}) MakeFile(f);
    for (const char* d : {"Sub", "beta", "-x-", "a]b"}) MakeDir(d);
    MakeFile("Sub/in.tbf");
    EnterRoot();
    FormsDirectory.clear();
    FormExtension = "*.tbf";
    ChosenName = "stale";
  }

  // How each dialog starts its list: a second try after a failure.
  void StartDialog(int listId) {
    if (!FillFileList(Dialog, listId, listId - 1)) FillFileList(Dialog, listId, listId - 1);
  }
  void Select(std::string_view entry) {
    auto at = std::find(host.entries.begin(), host.entries.end(), entry);
    ASSERT_NE(at, host.entries.end()) << entry;
    host.selection[at - host.entries.begin()] = true;
  }
  Entries RootEntries() const {
    return {"./[x].tbf", "a.tbf", "b.tbf", "[..]", "[./-x-]", "[a]b]", "[beta]", "[Sub]"};
  }
};

TEST_F(FileListTest, MissingFormsDirectoryGivesOneMessageThenTheCurrentDirectory) {
  FormsDirectory = "C:\\NOWHERE\\";
  StartDialog(404);
  EXPECT_EQ(host.messages,
            (std::vector<Message>{{Dialog, "C:\\NOWHERE\\ is not a valid path name", 0}}));
  EXPECT_EQ(host.entries, RootEntries());
  EXPECT_EQ(host.path, root_);
  EXPECT_EQ(FormsDirectory, "");

  host.messages.clear();  // a later dialog shows no message
  StartDialog(504);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.listings, 3);
}

TEST_F(FileListTest, FormsDirectoryIsListedAndEmptied) {
  FormsDirectory = "Sub\\";
  StartDialog(404);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.entries, (Entries{"in.tbf", "[..]"}));
  EXPECT_EQ(test::CurrentDirectory(), Path("Sub"));
  EXPECT_EQ(FormsDirectory, "");
}

TEST_F(FileListTest, BothListingsFailingGiveASecondBareMessage) {
  MakeDir("gone");
  ASSERT_EQ(chdir(Path("gone").c_str()), 0);
  ASSERT_EQ(rmdir(Path("gone").c_str()), 0);
  FormsDirectory = "C:\\NOWHERE\\";
  StartDialog(404);
  EXPECT_EQ(host.messages, (std::vector<Message>{
                               {Dialog, "C:\\NOWHERE\\ is not a valid path name", 0},
                               {Dialog, " is not a valid path name", 0}}));
  EXPECT_TRUE(host.entries.empty());
}

TEST_F(FileListTest, OpenActionEntersTheFirstSelectedDirectory) {
  struct Row {
    std::vector<std::string> selected;
    std::string now;  // the directory current afterwards
    std::string chosen;
  } rows[] = {
      {{"[beta]", "[Sub]"}, "beta", "[beta]"},         // the one nearer the top
      {{"a.tbf", "./[x].tbf", "b.tbf", "[Sub]"}, "Sub", "[Sub]"},  // files passed over
      {{"./[x].tbf"}, "", "./[x].tbf"},                // a file beginning with [ is no directory
      {{"[./-x-]"}, "-x-", "[./-x-]"},                 // a directory beginning with - is no drive
      {{"[a]b]"}, "a]b", "[a]b]"},
      {{}, "", "stale"},                               // nothing selected: the same list again
  };
  for (const Row& row : rows) {
    EnterRoot();
    StartDialog(404);
    ChosenName = "stale";
    for (const std::string& entry : row.selected) Select(entry);
    OpenSelectedEntry(Dialog);
    EXPECT_EQ(test::CurrentDirectory(), row.now.empty() ? root_ : Path(row.now));
    EXPECT_EQ(ChosenName, row.chosen);
    EXPECT_EQ(host.path, test::CurrentDirectory());
    EXPECT_EQ(std::count(host.selection.begin(), host.selection.end(), true), 0);
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(FileListTest, OpenActionOnTheParentAndOnAnEmptyList) {
  ASSERT_EQ(chdir(Path("Sub").c_str()), 0);
  StartDialog(404);
  Select("[..]");
  OpenSelectedEntry(Dialog);
  EXPECT_EQ(test::CurrentDirectory(), root_);
  EXPECT_EQ(host.entries, RootEntries());

  host.entries.clear();
  host.selection.clear();
  int before = host.listings;
  OpenSelectedEntry(Dialog);
  EXPECT_EQ(host.listings, before + 1);
  EXPECT_EQ(host.entries, RootEntries());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(FileListTest, OpenActionOnADriveEntryFindsNoDrive) {
  StartDialog(404);
  host.entries.insert(host.entries.begin(), "[-a-]");  // no drives here, but a host may list one
  host.selection.insert(host.selection.begin(), true);
  Select("[Sub]");
  Entries shown = host.entries;
  OpenSelectedEntry(Dialog);
  EXPECT_EQ(host.messages, (std::vector<Message>{{Dialog, "a: is not a valid path name", 0}}));
  EXPECT_EQ(host.entries, shown);  // the list and the directory as they were
  EXPECT_EQ(test::CurrentDirectory(), root_);
  EXPECT_EQ(FormsDirectory, "");
}

TEST_F(FileListTest, EnterListEntrySetsThePendingDirectory) {
  struct Row {
    const char* entry;
    const char* directory;
  } rows[] = {{"[-c-]", "c:"}, {"[Sub]", "Sub\\"}, {"[..]", "..\\"}, {"[a]b]", "a]b\\"},
              {"[./-x-]", "./-x-\\"}};
  for (const Row& row : rows) {
    EnterListEntry(row.entry);
    EXPECT_EQ(FormsDirectory, row.directory) << row.entry;
  }
}

TEST_F(FileListTest, ViewSelectionEntersDirectoriesAtOnceAndChoosesFiles) {
  StartDialog(504);
  Select("b.tbf");
  ViewSelectionChanged(Dialog);
  EXPECT_EQ(ChosenName, "b.tbf");
  EXPECT_EQ(host.entries, RootEntries());

  host.selection.assign(host.entries.size(), false);
  Select("./[x].tbf");
  ViewSelectionChanged(Dialog);
  EXPECT_EQ(ChosenName, "./[x].tbf");
  EXPECT_EQ(access(ChosenName.c_str(), R_OK), 0);  // opens by the listed name

  host.selection.assign(host.entries.size(), false);
  Select("[Sub]");
  ViewSelectionChanged(Dialog);
  EXPECT_EQ(ChosenName, "");
  EXPECT_EQ(test::CurrentDirectory(), Path("Sub"));
  EXPECT_EQ(host.entries, (Entries{"in.tbf", "[..]"}));
  EXPECT_EQ(host.path, Path("Sub"));

  Select("[..]");
  ViewSelectionChanged(Dialog);
  EXPECT_EQ(test::CurrentDirectory(), root_);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(FileListTest, ViewNavigationIgnoresAFailedListing) {
  StartDialog(504);
  ASSERT_EQ(rmdir(Path("beta").c_str()), 0);  // gone since it was listed
  Select("[beta]");
  Entries shown = host.entries;
  ChosenName = "b.tbf";
  ViewSelectionChanged(Dialog);
  EXPECT_EQ(ChosenName, "");
  EXPECT_EQ(host.entries, shown);
  EXPECT_EQ(test::CurrentDirectory(), root_);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace emb
