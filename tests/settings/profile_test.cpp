// The profile reader on WIN.INI-style files, read from text and from a real file.
#include "settings/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "temp_tree.h"

namespace emb {
namespace {

using namespace std::string_literals;

// Passed as the fallback for every table case, so a missing key reads as this text while a key
// with an empty value reads as "". No case may use it as a real value.
const char* const None = "<missing>";

// Must stay plain ASCII, because Utf16WinIni widens it one char to one UTF-16 unit. The forms
// value ends in a backslash right before the CR, so taking the backslash as an escape or leaving
// the CR on the value would fail the cases built on this text.
const std::string TypicalWinIni =
    "[windows]\r\n"
    "load=\r\n"
    "run=\r\n"
    "Beep=yes\r\n"
    "device=PostScript Printer,PSCRIPT,LPT1:\r\n"
    "\r\n"
    "[Desktop]\r\n"
    "Pattern=(None)\r\n"
    "wallpaper=(None)\r\n"
    "\r\n"
    "[Tabulon]\r\n"
    "forms=C:\\FORMS\\\r\n"
    "extension=*.tbf\r\n"
    "\r\n"
    "[Extensions]\r\n"
    "tbf=tabulon.exe ^.tbf\r\n";

struct ReadCase {
  const char* what;
  // A std::string and not a C string, because some cases hold NUL bytes. Their literals carry the
  // s suffix; without it the conversion would stop at the first NUL and the lines after it would
  // never reach the reader.
  std::string text;
  const char* section;
  const char* key;
  std::string expected;  // None when the key is missing
};

// GoogleTest finds this function by its name and argument type when it prints a parameter.
// Printing only the description keeps the 10,000-character texts and the raw bytes out of the test
// output.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

// TempTree supplies the fixture and WithParamInterface the row, so each case gets its own
// directory, and the EMBLAZER_PROFILE it sets is put back before the next one.
class ProfileReader : public test::TempTree, public ::testing::WithParamInterface<ReadCase> {};

// Each case is read from the text and through a real profile file named by EMBLAZER_PROFILE.
TEST_P(ProfileReader, ReadsAsWinIniIsRead) {
  const ReadCase& c = GetParam();
  // Starts non-empty so that a reader which appended to it, or left it untouched for a missing
  // key, would fail the comparison.
  std::string out = "junk";
  // The size is far above the longest value in the table, 10,000 characters, so nothing is cut
  // here. ProfileCut tests the cuts.
  int n = ProfileStringFromText(c.text, c.section, c.key, None, out, 1 << 20);
  EXPECT_EQ(out, c.expected) << c.what;
  EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.what;

  MakeFile("win.ini", c.text);
  setenv("EMBLAZER_PROFILE", Path("win.ini").c_str(), 1);
  out = "junk";
  n = GetProfileString(c.section, c.key, None, out, 1 << 20);
  EXPECT_EQ(out, c.expected) << c.what << " (from the file)";
  EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.what << " (from the file)";
}

const std::string LongValue(10000, 'x');

// A profile saved as UTF-16 with its byte-order mark: the typical file and a line beyond ASCII
// (A with diaeresis, the euro sign, a character beyond 16 bits, a low surrogate alone).
std::string Utf16WinIni(bool bigEndian) {
  std::u16string text(TypicalWinIni.begin(), TypicalWinIni.end());
  text += u"[Other]\r\nname=\u00C4rger \u20AC \U0001F600 ";
  text += char16_t(0xDC00);
  text += u"\r\n";
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    // Splitting the unit by shifts makes the result independent of the host's byte order. The euro
    // sign, 0x20AC, is written as 20 AC for big endian and AC 20 for little endian.
    char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// Every row runs through both reads of the test body, from the text and from a file, so a new rule
// of the reader needs only a new row here.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileReader,
    ::testing::Values(
        ReadCase{"typical file", TypicalWinIni, "Tabulon", "forms", "C:\\FORMS\\"},
        ReadCase{"typical file, other key", TypicalWinIni, "Tabulon", "extension", "*.tbf"},
        ReadCase{"key of another section", TypicalWinIni, "Tabulon", "Beep", None},
        ReadCase{"names without regard to case", "[TABULON]\nFORMS=D:\\F\n", "tabulon", "Forms",
                 "D:\\F"},
        ReadCase{"blanks around names and values",
                 "  [ Tabulon ]  \n \t forms \t=\t C:\\MY FORMS \t \n", "Tabulon", "forms",
                 "C:\\MY FORMS"},
        ReadCase{"first occurrence wins", "[Tabulon]\nforms=one\nforms=two\n", "Tabulon", "forms",
                 "one"},
        ReadCase{"a section twice: only the first counts",
                 "[Tabulon]\nextension=*.x\n[Other]\nforms=no\n[tabulon]\nforms=second\n",
                 "Tabulon", "forms", None},
        ReadCase{"a section twice: the first hit wins",
                 "[Tabulon]\nforms=first\n[Tabulon]\n"
                 "forms=second\n",
                 "Tabulon", "forms", "first"},
        ReadCase{"key before any section", "forms=C:\\X\n[Tabulon]\n", "Tabulon", "forms", None},
        ReadCase{"comment lines", "[Tabulon]\n;forms=no\n \t; forms=no\nforms=yes\n", "Tabulon",
                 "forms", "yes"},
        ReadCase{"; inside a value is no comment", "[Tabulon]\nforms=C:\\F ;old\n", "Tabulon",
                 "forms", "C:\\F ;old"},
        ReadCase{"a commented-out section", ";[Tabulon]\nforms=x\n", "Tabulon", "forms", None},
        ReadCase{"no escapes", "[Tabulon]\nforms=C:\\new\\table\\\"x\\\n", "Tabulon", "forms",
                 "C:\\new\\table\\\"x\\"},
        ReadCase{"= inside a value", "[Tabulon]\nforms=a=b\n", "Tabulon", "forms", "a=b"},
        ReadCase{"line without =", "[Tabulon]\nforms\nforms=real\n", "Tabulon", "forms", "real"},
        ReadCase{"empty value", "[Tabulon]\nforms=\nforms=later\n", "Tabulon", "forms", ""},
        ReadCase{"double quotes", "[Tabulon]\nforms=\"C:\\My Forms\\\" \n", "Tabulon", "forms",
                 "C:\\My Forms\\"},
        ReadCase{"single quotes", "[Tabulon]\nforms=' x '\n", "Tabulon", "forms", " x "},
        ReadCase{"quotes that do not match", "[Tabulon]\nforms=\"x'\n", "Tabulon", "forms", "\"x'"},
        ReadCase{"lone CR line ends", "[Tabulon]\rforms=b\rextension=*.c\r", "Tabulon", "extension",
                 "*.c"},
        ReadCase{"no line end at the end", "[Tabulon]\r\nforms=last", "Tabulon", "forms", "last"},
        ReadCase{"UTF-8 mark at the start", "\xEF\xBB\xBF[Tabulon]\nforms=m\n", "Tabulon", "forms",
                 "m"},
        ReadCase{"unclosed section name opens none", "[Tabulon\nforms=u\n", "Tabulon", "forms",
                 None},
        ReadCase{"unclosed section name ends none", "[Tabulon]\n[Other\nforms=u\n", "Tabulon",
                 "forms", "u"},
        ReadCase{"text after the section name", "[Tabulon] ; forms\nforms=t\n", "Tabulon", "forms",
                 "t"},
        ReadCase{"a 10,000-character line", "[Tabulon]\nforms=" + LongValue + "\n", "Tabulon",
                 "forms", LongValue},
        ReadCase{"a 10,000-character line before", "junk" + LongValue + "\n[Tabulon]\nforms=f\n",
                 "Tabulon", "forms", "f"},
        ReadCase{"binary bytes kept as they are", "[Tabulon]\nforms=C:\\\xff\xfe\x80z\x01\n",
                 "Tabulon", "forms", "C:\\\xff\xfe\x80z\x01"},
        ReadCase{"a NUL ends the value", "[Tabulon]\nforms=C:\\F \0z\nextension=*.x\n"s, "Tabulon",
                 "forms", "C:\\F"},
        ReadCase{"lines after a NUL still read", "[Tabulon]\nforms=C:\\F\0z\nextension=*.x\n"s,
                 "Tabulon", "extension", "*.x"},
        ReadCase{"a NUL ends its line", "[Tabulon]\nfo\0rms=x\nforms=y\n"s, "Tabulon", "forms",
                 "y"},
        ReadCase{"^Z, \\v and \\f end trimmed", "[Tabulon]\r\nforms=C:\\F \x1A\t\v\f\x1A\r\n",
                 "Tabulon", "forms", "C:\\F"},
        ReadCase{"^Z inside a value kept", "[Tabulon]\r\nforms=a\x1A\vb\r\n", "Tabulon", "forms",
                 "a\x1A\vb"},
        ReadCase{"a ^Z line ends no file", "[Tabulon]\r\n\x1A\r\nforms=after\r\n", "Tabulon",
                 "forms", "after"},
        ReadCase{"UTF-16 little endian", Utf16WinIni(false), "Tabulon", "forms", "C:\\FORMS\\"},
        ReadCase{"UTF-16 big endian", Utf16WinIni(true), "Tabulon", "forms", "C:\\FORMS\\"},
        ReadCase{"UTF-16 beyond ASCII", Utf16WinIni(false), "Other", "name",
                 "\xC3\x84rger \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        ReadCase{"binary bytes in names", "\0\xff[\x80]\n[Tabulon]\xc3\nforms=ok\n"s, "Tabulon",
                 "forms", "ok"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
      // Test names may hold only letters, digits and underscores, so the other characters are
      // dropped: "= inside a value" becomes insideavalue. GoogleTest refuses empty and repeated
      // names, so descriptions must still differ after this; a row called "; inside a value" would
      // clash with that one.
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// The size counts the terminator as a C buffer would: size 4 leaves room for three characters, so
// abcdef gives abc and a count of 3. Sizes 1 and 0 both give an empty text and a count of 0.
TEST(ProfileCut, KeepsSizeMinusOneAndCountsThem) {
  struct Row {
    std::string_view text;
    int size;
    std::string expected;
  } rows[] = {
      {"[Tabulon]\nforms=abcdef\n", 4, "abc"},     // the value cut
      {"[Tabulon]\nforms=abcdef\n", 7, "abcdef"},  // exactly fits
      {"[Tabulon]\nforms=abcdef\n", 1, ""},        // room for the terminator only
      {"[Tabulon]\nforms=abcdef\n", 0, ""},        // no room at all
      {"[Other]\n", 4, "Tab"},                     // the fallback cut the same way
      {"[Tabulon]\nforms=\"abcdef\"\n", 3, "ab"},  // quotes go before the cut
  };
  for (const Row& row : rows) {
    std::string out = "junk";
    int n = ProfileStringFromText(row.text, "Tabulon", "forms", "Tabulon", out, row.size);
    EXPECT_EQ(out, row.expected) << row.text << " size " << row.size;
    EXPECT_EQ(n, static_cast<int>(row.expected.size()));
  }
}

class ProfileFile : public test::TempTree {};

TEST_F(ProfileFile, MissingOrUnreadableMeansEveryKeyIsMissing) {
  // A directory fails in another way than a missing path: it can be opened for reading, but
  // reading it as a file gives an error. Both must end in the fallback.
  MakeDir("dir.ini");
  MakeFile("locked.ini", "[Tabulon]\nforms=secret\n");
  chmod(Path("locked.ini").c_str(), 0);
  std::string paths[] = {Path("none.ini"), Path("dir.ini"), Path("none/win.ini")};
  for (const std::string& path : paths) {
    setenv("EMBLAZER_PROFILE", path.c_str(), 1);
    std::string out;
    EXPECT_EQ(GetProfileString("Tabulon", "forms", "Tabulon", out, 128), 7) << path;
    EXPECT_EQ(out, "Tabulon") << path;
  }
  if (geteuid() != 0) {  // permission bits do not stop root
    setenv("EMBLAZER_PROFILE", Path("locked.ini").c_str(), 1);
    std::string out;
    // The fallback is cut like a value even when the file cannot be opened: size 5 keeps four
    // characters of Tabulon.
    EXPECT_EQ(GetProfileString("Tabulon", "forms", "Tabulon", out, 5), 4);
    EXPECT_EQ(out, "Tabu");
  }
}

// A pipe with a writer is read like a file, so a script can hand a profile over as
// EMBLAZER_PROFILE=<(...) does; a pipe nobody writes to, or a device, counts as missing and
// never holds up the start.
TEST_F(ProfileFile, PipesAreReadAndDevicesCountAsMissing) {
  int fed[2];
  ASSERT_EQ(pipe(fed), 0);
  // The writer is a process of its own, so the pipe comes to its end when the child exits.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(fed[0]);
    const char text[] = "[Tabulon]\nforms=/piped/forms\n";
    bool ok = write(fed[1], text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
    // _exit leaves at once, so the child neither goes on to run the remaining tests nor flushes
    // output buffers it copied from the parent.
    _exit(ok ? 0 : 1);
  }
  // The parent must give up its own write end before reading. While it held one, the pipe would
  // still have a writer and a read up to the end would never finish.
  close(fed[1]);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. /dev/zero
  // below is the opposite trap: it opens at once but never ends.
  ASSERT_EQ(mkfifo(Path("idle.ini").c_str(), 0644), 0);
  struct Row {
    std::string path;
    const char* expected;
  } rows[] = {{"/proc/self/fd/" + std::to_string(fed[0]), "/piped/forms"},
              {Path("idle.ini"), "Tabulon"},
              {"/dev/null", "Tabulon"},
              {"/dev/zero", "Tabulon"}};
  for (const Row& row : rows) {
    setenv("EMBLAZER_PROFILE", row.path.c_str(), 1);
    std::string out;
    GetProfileString("Tabulon", "forms", "Tabulon", out, 128);
    EXPECT_EQ(out, row.expected) << row.path;
  }
  // Closed only after the loop, since the first row names the pipe by this descriptor's number.
  close(fed[0]);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ProfileFile, PathFromTheEnvironment) {
  struct Row {
    const char* own;     // EMBLAZER_PROFILE, nullptr for unset
    const char* config;  // XDG_CONFIG_HOME
    const char* home;
    std::string expected;
  } rows[] = {
      {"/etc/emb.ini", "/cfg", "/home/u", "/etc/emb.ini"},
      {"", "/cfg", "/home/u", "/cfg/win.ini"},  // empty counts as unset
      {nullptr, "/cfg", "/home/u", "/cfg/win.ini"},
      {nullptr, "relative", "/home/u", "/home/u/.config/win.ini"},  // not absolute: ignored
      {nullptr, "", "/home/u", "/home/u/.config/win.ini"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/win.ini"},
  };
  unsetenv("WINEPREFIX");  // and no ~/.wine under these homes
  for (const Row& row : rows) {
    // Keeps unset and empty apart: nullptr removes the variable, while "" sets it to an empty
    // value, and the rows test both.
    auto put = [](const char* name, const char* value) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    };
    put("EMBLAZER_PROFILE", row.own);
    put("XDG_CONFIG_HOME", row.config);
    put("HOME", row.home);
    EXPECT_EQ(ProfilePath(), row.expected);
  }
  // With XDG_CONFIG_HOME set the profile is read from there.
  unsetenv("EMBLAZER_PROFILE");
  setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  MakeFile("win.ini", "[Tabulon]\nextension=*.frm\n");
  std::string out;
  // Size 6 just fits the five characters of *.frm. The fallback is five long too, so only the text
  // comparison below shows that the file was read.
  EXPECT_EQ(GetProfileString("Tabulon", "extension", "*.tbf", out, 6), 5);
  EXPECT_EQ(out, "*.frm");
}

TEST_F(ProfileFile, ReadsAProfileOfManyMegabytes) {
  std::string text = "[Filler]\n";
  while (text.size() < (24u << 20)) text += "key=" + std::string(1000, 'v') + "\r\n";
  // The wanted section comes after more than 24 MB of filler, so a reader that stopped early would
  // return the fallback. That is 7 characters long, as is E:\END\, so the count alone would not
  // tell.
  text += "[Tabulon]\r\nforms=E:\\END\\\r\n";
  MakeFile("win.ini", text);
  setenv("EMBLAZER_PROFILE", Path("win.ini").c_str(), 1);
  std::string out;
  EXPECT_EQ(GetProfileString("Tabulon", "forms", "Tabulon", out, 128), 7);
  EXPECT_EQ(out, "E:\\END\\");
}

}  // namespace
}  // namespace emb
