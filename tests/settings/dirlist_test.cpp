// Directory listing and selection on real directories.
#include "settings/dirlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace emb {
namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

TEST(DosMatchTest, WildcardsWithoutRegardToCase) {
  struct Row {
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {"*.tbf", "LETTER.TBF", true},
      {"*.TBF", "memo.tbf", true},
      {"*.tbf", "letter.tbf.bak", false},
      {"*.tbf", "tbf", false},
      {"*.tbf", "a.b.tbf", true},
      {"*.*", "README", true},  // DOS: every name, with or without a dot
      {"LET*.*", "LETTER", true},
      {"LET*.*", "MEMO", false},
      {"?.tbf", "A.tbf", true},
      {"?.tbf", "AB.tbf", false},
      {"?.tbf", "\xc3\xa9.tbf", true},           // one character of two bytes
      {"??.tbf", "\xff\xfe.tbf", true},          // bytes that are no character: one each
      {"?.tbf", "\xed\xa0\x80.tbf", false},      // a surrogate is no character ...
      {"???.tbf", "\xed\xa0\x80.tbf", true},     // ... but three bytes
      {"???.tbf", "\xe0\x80\xae.tbf", true},     // nor is an overlong form
      {"?.tbf", "\xf4\x90\x80\x80.tbf", false},  // nor a code point beyond U+10FFFF
      {"*a*b", "xaybzb", true},                  // the first star has to give way
      {"*x*y*z", "xxyyzzy", false},
      {"*", "", true},
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9.TBF", true},
      {"\xc3\x89*", "\xc3\xa9t\xc3\xa9.TBF", false},  // only ASCII letters fold
  };
  for (const Row& row : rows)
    EXPECT_EQ(DosMatch(row.pattern, row.name), row.matches) << row.pattern << " " << row.name;
}

class DirListTest : public test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    for (const char* f : {"LETTER.TBF", "invoice.tbf", "memo.TbF", "notes.txt", "README",
                          ".hidden.tbf", "[x].tbf", "\xc3\xa9t\xc3\xa9.tbf", "\xff\xfe.tbf"})
      MakeFile(f, "form");
    for (const char* d : {"Sub", "beta", ".git", "a]b", "-x-"}) MakeDir(d);
    MakeFile("Sub/inner.tbf");
    MakeLink("Sub", "linkdir");
    MakeLink("invoice.tbf", "linkfile.tbf");
    MakeLink("nowhere", "dangling.tbf");
    ASSERT_EQ(mkfifo(Path("pipe.tbf").c_str(), 0644), 0);
  }

  // What the root lists with *.tbf, in order.
  const Entries rootTbf = {"./[x].tbf",   "invoice.tbf", "LETTER.TBF", "linkfile.tbf",
                           "memo.TbF",    "[..]",        "[./-x-]",    "[a]b]",
                           "[beta]",      "[linkdir]",   "[Sub]",      "\xc3\xa9t\xc3\xa9.tbf",
                           "\xff\xfe.tbf"};
};

TEST_F(DirListTest, ListsFilesDirectoriesAndParentInOrder) {
  DirListing out;
  ASSERT_TRUE(ListDirectory(root_ + "/*.tbf", ListDirectories | ListDrives, out));
  EXPECT_EQ(out.entries, rootTbf);
  EXPECT_EQ(out.path, root_);
  EXPECT_EQ(test::CurrentDirectory(), root_);
}

TEST_F(DirListTest, SpecsNamingTheSameDirectory) {
  std::string parent = root_.substr(0, root_.rfind('/'));
  std::string leaf = root_.substr(root_.rfind('/') + 1);
  struct Row {
    std::string from;
    std::string listPath;
  } rows[] = {
      {parent, leaf + "\\*.TBF"},     // backslash, relative, pattern in capitals
      {root_ + "/Sub", "..\\*.tbf"},  // the parent entry's way up
      {root_ + "/Sub", root_.substr(1).insert(0, 1, '\\') + "\\*.tbf"},  // all backslashes
      {root_, "*.tbf"},  // no directory: the current one
      {root_ + "/beta", root_ + "//Sub\\..\\*.tbf"},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(chdir(row.from.c_str()), 0);
    DirListing out;
    ASSERT_TRUE(ListDirectory(row.listPath, ListDirectories | ListDrives, out)) << row.listPath;
    EXPECT_EQ(out.entries, rootTbf) << row.listPath;
    EXPECT_EQ(out.path, root_) << row.listPath;
  }
}

TEST_F(DirListTest, PatternsAndFlags) {
  EnterRoot();
  DirListing out;
  ASSERT_TRUE(ListDirectory("*.txt", 0, out));  // no directory entries asked for
  EXPECT_EQ(out.entries, Entries{"notes.txt"});
  ASSERT_TRUE(ListDirectory("Sub/", 0, out));  // no pattern: everything
  EXPECT_EQ(out.entries, Entries{"inner.tbf"});
  ASSERT_TRUE(ListDirectory("..\\*.*", 0, out));
  EXPECT_EQ(out.entries,
            (Entries{"./[x].tbf", "invoice.tbf", "LETTER.TBF", "linkfile.tbf", "memo.TbF",
                     "notes.txt", "README", "\xc3\xa9t\xc3\xa9.tbf", "\xff\xfe.tbf"}));
  ASSERT_TRUE(ListDirectory("?????.*", ListDirectories, out));
  EXPECT_EQ(out.entries,
            (Entries{"notes.txt", "[..]", "[./-x-]", "[a]b]", "[beta]", "[linkdir]", "[Sub]"}));
}

TEST_F(DirListTest, NoParentEntryAtTheRoot) {
  DirListing out;
  ASSERT_TRUE(ListDirectory("\\*.none", ListDirectories, out));
  EXPECT_EQ(out.path, "/");
  EXPECT_EQ(test::CurrentDirectory(), "/");
  EXPECT_EQ(std::count(out.entries.begin(), out.entries.end(), "[..]"), 0);
  EXPECT_FALSE(out.entries.empty());
  for (const std::string& e : out.entries) EXPECT_EQ(e.front(), '[') << e;
}

TEST_F(DirListTest, BadPathsChangeNothing) {
  MakeDir("C:");
  MakeFile("C:/drive.tbf");
  MakeDir("locked");
  chmod(Path("locked").c_str(), 0);
  MakeDir("closed");  // readable but cannot be entered
  chmod(Path("closed").c_str(), 0444);
  EnterRoot();
  std::vector<std::string> listPaths = {
      "NOWHERE\\*.tbf", "C:\\NOWHERE\\*.tbf", "notes.txt\\*.tbf", "c:*.tbf", "C:",
      "Sub\0x\\*.tbf"s, "dangling.tbf/*.tbf"};
  if (geteuid() != 0) {  // permission bits do not stop root
    listPaths.push_back("locked\\*.tbf");
    listPaths.push_back("closed\\*.tbf");
  }
  for (const std::string& listPath : listPaths) {
    DirListing out{{"kept"}, "kept", {}};
    EXPECT_FALSE(ListDirectory(listPath, ListDirectories | ListDrives, out)) << listPath;
    EXPECT_EQ(out.entries, Entries{"kept"}) << listPath;
    EXPECT_EQ(out.path, "kept") << listPath;
    EXPECT_EQ(test::CurrentDirectory(), root_) << listPath;
  }
  // A real directory named C: is an ordinary directory.
  DirListing out;
  ASSERT_TRUE(ListDirectory("C:\\*.tbf", ListDirectories, out));
  EXPECT_EQ(out.entries, (Entries{"drive.tbf", "[..]"}));
  chmod(Path("locked").c_str(), 0755);
  chmod(Path("closed").c_str(), 0755);
}

// Every entry does what it says: a file entry opens that file by its text, a directory entry
// turned into a listing path by SelectEntry lists that directory.
TEST_F(DirListTest, EveryEntryOpensOrEntersWhatItNames) {
  EnterRoot();
  DirListing listing;
  ASSERT_TRUE(ListDirectory("*.tbf", ListDirectories, listing));
  for (const std::string& entry : listing.entries) {
    std::string selected;
    if (!SelectEntry(entry, selected)) {
      struct stat st;
      ASSERT_EQ(stat(selected.c_str(), &st), 0) << entry;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << entry;
      continue;
    }
    std::string expected = entry == "[..]"
                               ? root_.substr(0, root_.rfind('/'))
                               : std::string(root_ + "/" + std::string(DirectoryEntryName(entry)));
    DirListing inside;
    ASSERT_TRUE(ListDirectory(selected + "*.tbf", ListDirectories, inside)) << entry;
    EXPECT_EQ(inside.path, std::filesystem::canonical(expected).string()) << entry;
    EnterRoot();
  }
}

TEST_F(DirListTest, AVanishedCurrentDirectoryFailsCleanlyAndCanBeLeft) {
  MakeDir("gone");
  ASSERT_EQ(chdir(Path("gone").c_str()), 0);
  ASSERT_EQ(rmdir(Path("gone").c_str()), 0);
  DirListing out{{"kept"}, "kept", {}};
  EXPECT_FALSE(ListDirectory("*.tbf", ListDirectories, out));
  EXPECT_EQ(out.path, "kept");
  ASSERT_TRUE(ListDirectory("..\\*.txt", 0, out));  // its parent entry still leads out
  EXPECT_EQ(out.entries, Entries{"notes.txt"});
  EXPECT_EQ(out.path, root_);
  EXPECT_EQ(out.gone, "");
}

// A listed folder deleted while current: the next listing relative to it lists the nearest
// folder above it that still exists, and says which one went.
TEST_F(DirListTest, ADeletedListedFolderGivesWayToTheNearestOneAbove) {
  MakeDir("a");
  MakeDir("a/b");
  MakeDir("a/b/c");
  DirListing out;
  ASSERT_TRUE(ListDirectory(Path("a/b/c") + "/*.txt", 0, out));
  ASSERT_EQ(rmdir(Path("a/b/c").c_str()), 0);
  ASSERT_EQ(rmdir(Path("a/b").c_str()), 0);
  EXPECT_FALSE(ListDirectory("NOPE\\*.txt", 0, out)) << "a missing folder is still no path";
  ASSERT_TRUE(ListDirectory("*.txt", ListDirectories, out));
  EXPECT_EQ(out.path, Path("a"));
  EXPECT_EQ(out.gone, Path("a/b/c"));
  EXPECT_EQ(out.entries, Entries{"[..]"});
  EXPECT_EQ(test::CurrentDirectory(), Path("a"));
  ASSERT_TRUE(ListDirectory("*.txt", 0, out));  // from then on, as ever
  EXPECT_EQ(out.gone, "");
}

TEST_F(DirListTest, LongNamesAndSpaces) {
  std::string longDir(255, 'D');
  std::string longFile = std::string(251, 'f') + ".tbf";
  MakeDir(longDir);
  MakeFile(longDir + "/" + longFile);
  MakeFile(longDir + "/with  two spaces .tbf");
  EnterRoot();
  std::string listPath;
  ASSERT_TRUE(SelectEntry("[" + longDir + "]", listPath));
  DirListing out;
  ASSERT_TRUE(ListDirectory(listPath + "*.tbf", 0, out));
  EXPECT_EQ(out.entries, (Entries{longFile, "with  two spaces .tbf"}));
  EXPECT_EQ(out.path, Path(longDir));
}

// The list order stated independently: the texts with ASCII letters folded to upper case compared
// as strings (so a name comes before the longer names it begins), ties broken bytewise.
bool FoldedThenBytewise(const std::string& a, const std::string& b) {
  auto folded = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  return std::pair(folded(a), a) < std::pair(folded(b), b);
}

TEST_F(DirListTest, ANameComesBeforeTheLongerNamesItBegins) {
  MakeDir("order");
  for (const char* f : {"F.TBF.TBF", "F.TBFX.TBF", "f.tbf", "F.TBF", "F_.TBF"})
    MakeFile(std::string("order/") + f);
  MakeDir("order/F");
  MakeDir("order/F.D");
  DirListing out;
  ASSERT_TRUE(ListDirectory(Path("order") + "\\*.tbf", ListDirectories, out));
  EXPECT_EQ(out.entries, (Entries{"F.TBF", "f.tbf", "F.TBF.TBF", "F.TBFX.TBF", "F_.TBF", "[..]",
                                  "[F.D]", "[F]"}));
}

TEST_F(DirListTest, AHundredThousandFiles) {
  MakeDir("many");
  for (int i = 0; i < 100000; ++i) {
    std::string name = "many/F" + std::to_string(i) + (i % 2 ? ".TBF" : ".tbf");
    int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  MakeFile("many/other.txt");
  DirListing out;
  ASSERT_TRUE(ListDirectory(Path("many") + "\\*.tbf", ListDirectories, out));
  ASSERT_EQ(out.entries.size(), 100001u);
  EXPECT_TRUE(std::is_sorted(out.entries.begin(), out.entries.end(), FoldedThenBytewise));
  EXPECT_EQ(out.entries.front(), "F0.tbf");
  EXPECT_EQ(out.entries.back(), "[..]");
}

}  // namespace
}  // namespace emb
