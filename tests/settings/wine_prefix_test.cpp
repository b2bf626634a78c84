// Wine prefixes on a fake prefix built in a temporary folder: where the profile is found, which
// drives are mapped, and how DOS paths reach folders through the map.
#include "settings/wine_prefix.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/drive_listing.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "temp_tree.h"

namespace emb {
namespace {

using namespace std::string_literals;

// pfx/ is a prefix as Wine makes it (c: and z:) with a d: of the user's and some broken links;
// data/ is the folder d: leads to, host/ a folder outside the prefix to start from.
class WinePrefixTest : public test::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    for (const char* d : {"pfx", "pfx/dosdevices", "pfx/drive_c", "pfx/drive_c/windows",
                          "pfx/drive_c/Tabulon", "pfx/drive_c/Tabulon/forms", "data",
                          "data/Archive", "data/Archive/old", "host", "host/Sub", "home"})
      MakeDir(d);
    MakeFile("pfx/drive_c/windows/win.ini", "[Tabulon]\r\nforms=C:\\TABULON\\FORMS\r\n");
    MakeFile("pfx/drive_c/Tabulon/forms/LETTER.TBF", "form");
    MakeLink("../drive_c", "pfx/dosdevices/c:");
    MakeLink("../../data", "pfx/dosdevices/d:");
    MakeLink("/", "pfx/dosdevices/z:");
    MakeLink("../nowhere", "pfx/dosdevices/e:");                  // dangles
    MakeLink("f:", "pfx/dosdevices/f:");                          // loops
    MakeLink("../drive_c/windows/win.ini", "pfx/dosdevices/g:");  // a file
    MakeLink("/dev/null", "pfx/dosdevices/c::");  // a raw device, as Wine keeps them
    map_.prefix = Path("pfx");
    EnterHost();
  }
  void EnterHost() const { ASSERT_EQ(chdir(Path("host").c_str()), 0); }

  // The DOS form a path resolves to in `map`, or "failure <code>".
  static std::string Resolve(const DriveMap& map, std::string_view path) {
    DosFolder folder;
    int result = ResolveDosPath(map, path, folder);
    return result == DosPathOk ? DosForm(folder) : "failure " + std::to_string(result);
  }
  static std::string Failure(int code) { return "failure " + std::to_string(code); }

  DriveMap map_;
};

TEST_F(WinePrefixTest, TheProfileIsFoundInThePrefixAfterTheOwnOnes) {
  const std::string lower = Path("pfx/drive_c/windows/win.ini");
  const std::string upper = Path("pfx/drive_c/windows/WIN.INI");
  struct Row {
    const char* what;
    const char* own;     // EMBLAZER_PROFILE
    bool xdgFile;        // home/.config/win.ini exists
    const char* prefix;  // WINEPREFIX; nullptr for unset
    bool lowerName;      // the prefix's win.ini is named win.ini (else only WIN.INI)
    std::string expected;
  } rows[] = {
      {"the prefix's win.ini", nullptr, false, "pfx", true, lower},
      {"an installer's WIN.INI", nullptr, false, "pfx", false, upper},
      {"the own profile first", "own.ini", false, "pfx", true, "own.ini"},
      {"the configuration folder next", nullptr, true, "pfx", true, Path("home/.config/win.ini")},
      {"~/.wine without WINEPREFIX", nullptr, false, nullptr, true,
       Path("home/.wine/drive_c/WINDOWS/win.ini")},
      {"a relative WINEPREFIX is not Wine's", nullptr, false, "relative", true,
       Path("home/.wine/drive_c/WINDOWS/win.ini")},
      {"no prefix there", nullptr, false, "nowhere", true, Path("home/.config/win.ini")},
  };
  MakeDir("home/.config");
  MakeDir("home/.wine");
  MakeDir("home/.wine/drive_c");
  MakeDir("home/.wine/drive_c/WINDOWS");
  MakeFile("home/.wine/drive_c/WINDOWS/win.ini");
  MakeFile("pfx/drive_c/windows/WIN.INI");
  for (const Row& row : rows) {
    if (row.own)
      setenv("EMBLAZER_PROFILE", row.own, 1);
    else
      unsetenv("EMBLAZER_PROFILE");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", Path("home").c_str(), 1);
    if (row.xdgFile)
      MakeFile("home/.config/win.ini");
    else
      unlink(Path("home/.config/win.ini").c_str());
    if (!row.prefix)
      unsetenv("WINEPREFIX");
    else if (row.prefix[0] == 'r')
      setenv("WINEPREFIX", row.prefix, 1);
    else
      setenv("WINEPREFIX", Path(row.prefix).c_str(), 1);
    if (row.lowerName)
      MakeFile("pfx/drive_c/windows/win.ini");
    else
      unlink(lower.c_str());

    EXPECT_EQ(ProfilePath(), row.expected) << row.what;
  }
}

TEST_F(WinePrefixTest, ThePrefixIsRecognisedFromTheProfile) {
  MakeLink(Path("pfx/drive_c/windows/win.ini"), "home/linked.ini");
  MakeFile("home/dosdevices");  // a file of that name makes no prefix
  MakeFile("home/own.ini");
  struct Row {
    std::string profile;
    std::string prefix;
  } rows[] = {
      {Path("pfx/drive_c/windows/win.ini"), Path("pfx")},
      {Path("pfx/dosdevices/c:/windows/win.ini"), Path("pfx")},  // through the drive's link
      {Path("pfx/drive_c/windows/missing.ini"), Path("pfx")},    // not there yet
      {Path("home/linked.ini"), Path("pfx")},
      {"../pfx/drive_c/windows/win.ini", Path("pfx")},  // relative to the current directory
      {Path("home/own.ini"), ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(PrefixOfProfile(row.profile), row.prefix) << row.profile;
}

TEST_F(WinePrefixTest, StartUpTakesUpThePrefixWithEveryDriveAtItsRoot) {
  MakeFile("home/own.ini", "[Tabulon]\nforms=C:\\X\n");
  struct Row {
    std::string profile;
    std::string prefix;
    std::string forms;
  } rows[] = {
      {Path("pfx/drive_c/windows/win.ini"), Path("pfx"), "C:\\TABULON\\FORMS\\"},
      {Path("home/own.ini"), "", "C:\\X\\"},
  };
  for (const Row& row : rows) {
    Settings.Drives.current[2] = {"stale"};
    Settings.Drives.drive = 'C';
    setenv("EMBLAZER_PROFILE", row.profile.c_str(), 1);
    LoadSettings();
    EXPECT_EQ(Settings.Drives.prefix, row.prefix) << row.profile;
    EXPECT_EQ(Settings.FormsDirectory, row.forms) << row.profile;
    EXPECT_TRUE(Settings.Drives.current[2].empty()) << row.profile;
    EXPECT_EQ(Settings.Drives.drive, 0) << row.profile;
  }
  Settings.Drives = DriveMap{};
}

TEST_F(WinePrefixTest, DrivesAreTheLinksThatLeadToFolders) {
  EXPECT_EQ(MappedDrives(map_), (std::vector<char>{'c', 'd', 'z'}));
  EXPECT_TRUE(MappedDrives(DriveMap{}).empty());
  EXPECT_EQ(Resolve(DriveMap{}, "C:\\"), Failure(DosPathNoDrive));
  if (geteuid() != 0) {  // permission bits do not stop root
    chmod(Path("pfx/dosdevices").c_str(), 0);
    EXPECT_TRUE(MappedDrives(map_).empty());
    EXPECT_EQ(Resolve(map_, "C:\\"), Failure(DosPathNoDrive));
    chmod(Path("pfx/dosdevices").c_str(), 0755);
  }
}

TEST_F(WinePrefixTest, DosPathsResolveThroughTheMap) {
  MakeLink("loop", "pfx/drive_c/loop");
  MakeDir("pfx/drive_c/locked");
  MakeDir("pfx/drive_c/locked/Inner");
  MakeDir("pfx/drive_c/zap");
  std::string z = "Z:" + root_;
  std::replace(z.begin(), z.end(), '/', '\\');
  struct Row {
    std::string path;
    std::string expected;
  } rows[] = {
      {"C:\\TABULON\\FORMS", "C:\\Tabulon\\forms"},
      {"c:/tabulon/forms/", "C:\\Tabulon\\forms"},
      {"C:\\\\Tabulon\\.\\\\forms", "C:\\Tabulon\\forms"},
      {"C:\\TABULON.\\FORMS . ", "C:\\Tabulon\\forms"},  // trailing dots and spaces dropped
      {"C:\\NOWHERE\\..\\TABULON", "C:\\Tabulon"},       // ".." before the disk is asked
      {"C:\\..\\..\\TABULON\\..\\..", "C:\\"},           // ".." stops at the root
      {"C:", "C:\\"},                                    // the drive's current folder
      {"d:archive\\OLD", "D:\\Archive\\old"},
      {"C:\\ZAP", "C:\\zap"},  // the alphabet's two ends fold too,
      {"z:\\", "Z:\\"},        // in names and in drive letters
      {z + "\\HOST", z + "\\host"},
      {"sub", Path("host/Sub")},  // no drive current: a host folder
      {"..\\HOST\\SUB", Path("host/Sub")},
      {"\\", "/"},  // the host's root
      {"E:\\", Failure(DosPathNoDrive)},
      {"F:", Failure(DosPathNoDrive)},
      {"g:\\", Failure(DosPathNoDrive)},
      {"y:\\", Failure(DosPathNoDrive)},
      {"C:\\TABULON\\NOWHERE", Failure(DosPathMissing)},
      {"C:\\TABULON\\FORMS\\LETTER.TBF", Failure(DosPathNotFolder)},
      {"C:\\LOOP\\X", Failure(DosPathLoop)},
      {"C:\\TAB*", Failure(DosPathBadName)},
      {"C:\\TABULON\\A:B", Failure(DosPathBadName)},
      {"C:\\TAB|ULON", Failure(DosPathBadName)},
      {"C:\\TAB\tULON", Failure(DosPathBadName)},
      {"C:\\CON\\FORMS", Failure(DosPathBadName)},
      {"C:\\TABULON\\...", Failure(DosPathBadName)},
      {"C:\\TABULON\0\\FORMS"s, Failure(DosPathBadName)},
      {"\\\\server\\share", Failure(DosPathBadName)},
  };
  for (const Row& row : rows) EXPECT_EQ(Resolve(map_, row.path), row.expected) << row.path;

  DosFolder folder;
  ASSERT_EQ(ResolveDosPath(map_, "c:\\tabulon\\forms", folder), DosPathOk);
  EXPECT_EQ(folder.drive, 'C');
  EXPECT_EQ(std::filesystem::canonical(folder.host), Path("pfx/drive_c/Tabulon/forms"));
  DosFolder kept{'Q', {"kept"}, "kept"};
  EXPECT_EQ(ResolveDosPath(map_, "C:\\NOWHERE", kept), DosPathMissing);
  EXPECT_EQ(DosForm(kept), "Q:\\kept");  // a failure leaves the result alone

  if (geteuid() != 0) {  // permission bits do not stop root
    chmod(Path("pfx/drive_c/locked").c_str(), 0);
    EXPECT_EQ(Resolve(map_, "C:\\LOCKED"), "C:\\locked");  // passed through, not read
    EXPECT_EQ(Resolve(map_, "C:\\locked\\inner"), Failure(DosPathUnreadable));
    chmod(Path("pfx/drive_c/locked").c_str(), 0755);
  }
}

// An exact-case name wins; otherwise the first of the folder's entries in its own order.
TEST_F(WinePrefixTest, AmongSeveralCasesTheExactThenTheFirstListedWins) {
  for (const char* d : {"pfx/drive_c/Tabulon/FORMS", "pfx/drive_c/Tabulon/Forms"}) MakeDir(d);
  std::string first;
  DIR* dir = opendir(Path("pfx/drive_c/Tabulon").c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* e = readdir(dir))
    if (first.empty() && strcasecmp(e->d_name, "forms") == 0) first = e->d_name;
  closedir(dir);
  for (const char* exact : {"forms", "FORMS", "Forms"})
    EXPECT_EQ(Resolve(map_, "C:\\Tabulon\\"s + exact), "C:\\Tabulon\\"s + exact);
  EXPECT_EQ(Resolve(map_, "C:\\Tabulon\\fORMS"), "C:\\Tabulon\\" + first);
}

// Letters beyond ASCII match their other case as well. A name that is no UTF-8 is itself when
// there, else taken in the Windows character set, as Tabulon saves its profile.
TEST_F(WinePrefixTest, CaseIsIgnoredBeyondAscii) {
  for (const char* d :
       {"b\xc3\xbcro", "\xe2\x82\xac", "\xc3\xa4rger", "\xc5\x93uvre",
        "\xd0\xbf\xd1\x80\xd0\xbe\xd0\xb1\xd0\xb0", "\xce\xac\xce\xbb\xcf\x82", "\xc3\xbf",
        "stra\xc3\x9f"
        "e",
        "raw\xe4"})
    MakeDir("pfx/drive_c/"s + d);
  struct Row {
    const char* path;
    std::string expected;
  } rows[] = {
      {"C:\\\xc3\x84RGER", "C:\\\xc3\xa4rger"},         // A with diaeresis
      {"C:\\\xc5\x92UVRE", "C:\\\xc5\x93uvre"},         // Latin Extended-A
      {"C:\\\xd0\x9f\xd0\xa0\xd0\x9e\xd0\x91\xd0\x90",  // Cyrillic
       "C:\\\xd0\xbf\xd1\x80\xd0\xbe\xd0\xb1\xd0\xb0"},
      {"C:\\\xce\x86\xce\x9b\xce\xa3", "C:\\\xce\xac\xce\xbb\xcf\x82"},  // Greek, final sigma
      {"C:\\\xc5\xb8", "C:\\\xc3\xbf"},                                  // y with diaeresis
      {"C:\\STRASSE", Failure(DosPathMissing)},                          // no one-to-one capital
      {"C:\\RAW\xe4", "C:\\raw\xe4"},
      {"C:\\RAW\xc4", Failure(DosPathMissing)},  // another byte, not another case
      {"C:\\B\xfcRO", "C:\\b\xc3\xbcro"},        // u with diaeresis, 8-bit
      {"C:\\\x80", "C:\\\xe2\x82\xac"},          // the euro sign, 8-bit
  };
  for (const Row& row : rows) EXPECT_EQ(Resolve(map_, row.path), row.expected) << row.path;
}

// Each drive keeps its own current folder; the current drive is the last one entered.
TEST_F(WinePrefixTest, EachDriveKeepsItsCurrentFolder) {
  MakeDir("pfx/drive_c/windows/system");
  struct Step {
    const char* path;
    std::string expected;
  } steps[] = {
      {"C:\\TABULON\\FORMS", "C:\\Tabulon\\forms"},
      {"..", "C:\\Tabulon"},
      {"d:", "D:\\"},  // its root at first
      {"Archive\\old", "D:\\Archive\\old"},
      {"c:", "C:\\Tabulon"},         // as C was left
      {"\\WINDOWS", "C:\\windows"},  // from the current drive's root
      {"d:..", "D:\\Archive"},       // relative to D's own folder
      {"..\\..\\..", "D:\\"},
      {"C:SYSTEM", "C:\\windows\\system"},
      {"C:\\NOWHERE", Failure(DosPathMissing)},  // a failure changes nothing
      {"", "C:\\windows\\system"},
  };
  for (const Step& step : steps) {
    DosFolder folder;
    int result = ResolveDosPath(map_, step.path, folder);
    if (result == DosPathOk) EnterDosFolder(map_, folder);
    EXPECT_EQ(result == DosPathOk ? DosForm(folder) : Failure(result), step.expected) << step.path;
  }
  EXPECT_EQ(map_.drive, 'C');
  // A host folder leaves the drives' folders as they are, and relative paths start there.
  EnterDosFolder(map_, DosFolder{0, {}, Path("host")});
  EXPECT_EQ(Resolve(map_, "sub"), Path("host/Sub"));
  EXPECT_EQ(Resolve(map_, "d:"), "D:\\");
  EXPECT_EQ(Resolve(map_, "c:"), "C:\\windows\\system");
}

// The file lists' listing: drive entries, DOS path text, the current folders kept, and only
// folders that a DOS path can name.
TEST_F(WinePrefixTest, ListingGoesThroughTheDrives) {
  for (const char* d : {"a:b", "what?", "dot.", "con", "-x-"}) MakeDir("pfx/drive_c/Tabulon/"s + d);
  MakeFile("pfx/drive_c/Tabulon/x:y.tbf");
  using Entries = std::vector<std::string>;
  const Entries drives = {"[-c-]", "[-d-]", "[-z-]"};
  auto with = [&](Entries more) {
    more.insert(more.end(), drives.begin(), drives.end());
    std::sort(more.begin(), more.end(), ListOrderLess);
    return more;
  };
  struct Step {
    const char* listPath;
    std::string path;  // "" when the listing fails
    Entries entries;
    std::string host;  // the current directory afterwards
  } steps[] = {
      {"C:\\TABULON\\FORMS\\*.tbf", "C:\\Tabulon\\forms", with({"LETTER.TBF", "[..]"}),
       Path("pfx/drive_c/Tabulon/forms")},
      {"..\\*.tbf", "C:\\Tabulon", with({"x:y.tbf", "[..]", "[./-x-]", "[forms]"}),
       Path("pfx/drive_c/Tabulon")},
      {"d:*.tbf", "D:\\", with({"[Archive]"}), Path("data")},  // the drive's root: no [..]
      {"..\\*.tbf", "D:\\", with({"[Archive]"}), Path("data")},
      {"E:*.tbf", "", {}, Path("data")},  // dangling: nothing changes
      {"c:*.tbf", "C:\\Tabulon", with({"x:y.tbf", "[..]", "[./-x-]", "[forms]"}),
       Path("pfx/drive_c/Tabulon")},
      {"\\*.tbf", "C:\\", with({"[Tabulon]", "[windows]"}), Path("pfx/drive_c")},
      {"d:ARCHIVE\\*.tbf", "D:\\Archive", with({"[..]", "[old]"}), Path("data/Archive")},
  };
  for (const Step& step : steps) {
    DirListing out{{"kept"}, "kept", {}};
    bool listed = ListThroughDrives(map_, step.listPath, ListDirectories | ListDrives, out);
    EXPECT_EQ(listed, !step.path.empty()) << step.listPath;
    EXPECT_EQ(out.path, listed ? step.path : "kept") << step.listPath;
    EXPECT_EQ(out.entries, listed ? step.entries : Entries{"kept"}) << step.listPath;
    EXPECT_EQ(test::CurrentDirectory(), step.host) << step.listPath;
  }
  // The plain listing without a prefix: no drives, host paths.
  DriveMap none;
  DirListing out;
  ASSERT_TRUE(ListThroughDrives(none, "*.tbf", ListDirectories | ListDrives, out));
  EXPECT_EQ(out.path, Path("data/Archive"));
  EXPECT_EQ(out.entries, (Entries{"[..]", "[old]"}));
}

TEST(DosNameTest, NamesADosPathCanHold) {
  struct Row {
    const char* name;
    bool allowed;
  } rows[] = {
      {"LETTER.TBF", true}, {"My Forms", true}, {"\xc3\x84rger", true},
      {".", true},          {"..", true},       {"CONSOLE", true},
      {"COM10", true},      {"LPT0", true},     {"a:b", false},
      {"what?", false},     {"*.tbf", false},   {"a\\b", false},
      {"a<b>", false},      {"\"q\"", false},   {"p|q", false},
      {"tab\there", false}, {"ends.", false},   {"ends ", false},
      {"", false},          {"con", false},     {"CON.txt", false},
      {"nul .x", false},    {"Lpt1", false},    {"aux", false},
  };
  for (const Row& row : rows) EXPECT_EQ(DosNameAllowed(row.name), row.allowed) << row.name;
}

}  // namespace
}  // namespace emb
