// emblazer-batch run as a real process on copies of the sample forms in a temporary directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "tests/support/report_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/support/undo_heading.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here. The stream iterators skip no white space, which a comparison byte by byte needs.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// a tool started on the next line reads the complete bytes.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What one run of the tool left behind. `exit` is -1 when the tool was ended by a signal, and
// `out` stays empty when standard output was sent to a file of the caller's.
struct Ran {
  int exit = -1;
  std::string out, err;
};

// Starts the tool in `cwd`, with `env` (NAME=VALUE) added to its environment, and waits for
// it; its standard output and error go to files (standard output to `stdoutTo` when given).
Ran RunTool(const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env = {}, const fs::path& stdoutTo = {},
            const fs::path& stdinFrom = {}) {
  // Both paths are used after the child has changed its folder, so `cwd` has to be absolute, as
  // the fixture's is. The two dot files lie among the forms while the tool runs and are removed
  // before returning, so a later snapshot does not see them.
  const fs::path outFile = stdoutTo.empty() ? cwd / ".out" : stdoutTo, errFile = cwd / ".err";
  const pid_t pid = fork();
  if (pid == 0) {
    // A failed set-up step ends the child with 127, the same status as a failed exec. No test
    // expects 127, so neither can pass for an answer of the tool.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer instead of copying the text. That holds here because the child has
    // its own copy of `env`, which lives until the exec; the test process's environment is not
    // touched.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // Without a file given, the tool inherits the standard input of the test process.
    if (!stdinFrom.empty()) {
      const int in = open(stdinFrom.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
    }
    // The first word is the tool's own path, as a shell would pass it, and the list must end in a
    // null pointer for execv. Arguments go over one by one without a shell, so spaces and brackets
    // in form names need no quoting.
    std::vector<char*> argv{const_cast<char*>(EMBLAZER_BATCH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(EMBLAZER_BATCH, argv.data());
    _exit(127);
  }
  Ran run;
  int status = 0;
  // The output files are read only after this wait, when the tool has finished writing them.
  waitpid(pid, &status, 0);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(errFile);
  fs::remove(errFile);
  // An output file chosen by the caller is neither read nor removed: it may be a device such as
  // /dev/full.
  if (stdoutTo.empty()) {
    run.out = ReadFile(outFile);
    fs::remove(outFile);
  }
  return run;
}

// The logo record as the form's own bytes give it.
struct Slot {
  // P is the record's offset in the form, W and H the area's size in pixels, B the bytes in one of
  // its rows. They all stay 0 for a form without a slot, which is what callers test P for.
  long P = 0;
  int W = 0, H = 0, B = 0;
};
// Reads the two-byte pointer at 264, then the width at P + 4 and the height at P + 6. A form under
// 266 bytes cannot hold the pointer and gives an empty slot. For a pointer that is not 0, the
// record must lie inside the form.
Slot SlotOf(const Bytes& form) {
  Slot s;
  if (form.size() < 266) return s;
  auto word = [&](long at) {
    // The low byte comes first: 0x2C 0x01 gives 0x012C = 300. The casts to unsigned char matter,
    // since a plain char of 0x80 or more may be negative and would fill the upper bits of the
    // result.
    return static_cast<int>(static_cast<unsigned char>(form[at]) |
                            static_cast<unsigned char>(form[at + 1]) << 8);
  };
  s.P = word(264);
  if (s.P == 0) return s;
  // Width and height are signed 16-bit numbers in the record, so 0xFFFF becomes -1 and not 65535.
  s.W = static_cast<short>(word(s.P + 4));
  s.H = static_cast<short>(word(s.P + 6));
  // Rounded up to whole bytes: the 60 pixels of LABEL.TBF give 67 / 8 = 8 bytes, the 120 of
  // MEMO.TBF give 127 / 8 = 15.
  s.B = (s.W + 7) / 8;
  return s;
}

// The sample logo fitted to an area of B bytes by H rows, stated pixel by pixel: the logo at
// the top-left corner, white elsewhere. (Its width, 96, is a whole number of bytes, so clipping
// in whole bytes and clipping at its edge are the same here.)
Bytes Fitted(const QImage& logo, int B, int H) {
  // Starts all black and sets the white bits, out to the last bit of each row, so bits past the
  // area's width within its last byte are white too. With B = 14 and H = 48 the 96 x 40 logo
  // leaves 16 columns at the right and 8 rows at the bottom white.
  Bytes bits(static_cast<std::size_t>(B) * H, '\0');
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < B * 8; ++x) {
      const bool black = x < logo.width() && y < logo.height() && qGray(logo.pixel(x, y)) == 0;
      // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x80 >> 2 = 0x20.
      if (!black) bits[y * B + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
  return bits;
}

// Every pixel of `image` against rows of `rowBytes` bytes, 1 = white.
void ExpectPixels(const QImage& image, const Bytes& bits, int rowBytes) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bool white =
          (static_cast<unsigned char>(bits[y * rowBytes + x / 8]) >> (7 - x % 8)) & 1;
      ASSERT_EQ(image.pixel(x, y), white ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << x << "," << y;
    }
}

class BatchTool : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    root_ = folder_.Root();
    fs::copy(EMBLAZER_SAMPLES, root_, fs::copy_options::recursive);
    forms_ = root_ / "Tabulon";
    logo_ = QImage(QString::fromStdString((root_ / "logo.png").string()));
    // The tool keeps its undo journals beside the forms, not in the home of the tester.
    state_ = "XDG_STATE_HOME=" + (root_ / "state").string();
    putenv(state_.data());
    ASSERT_EQ(logo_.size(), QSize(96, 40));
  }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  Ran Tool(const std::vector<std::string>& args) { return RunTool(args, forms_); }
  // An undo's form lines, once its first line has named the paste of `forms` forms here.
  std::string Undone(const Ran& undo, unsigned forms) {
    return emb::test::WithoutUndoHeading(undo.out, forms, forms_.string());
  }

  // Maps each regular file's path, relative to the forms' folder, to its bytes. Comparing two
  // snapshots shows changed contents as well as files added or removed; empty folders and devices
  // do not appear.
  std::map<std::string, Bytes> Snapshot() {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(forms_))
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), forms_).string()] = ReadFile(entry.path());
    return files;
  }

  // The form holds the fitted logo in its area and every other byte as before.
  void ExpectPasted(const Bytes& before, const std::string& name) {
    SCOPED_TRACE(name);
    const Bytes after = ReadFile(forms_ / name);
    // The slot is taken from the bytes before the paste, so a paste that damaged the pointer or
    // the record cannot move the place that is checked.
    const Slot s = SlotOf(before);
    ASSERT_GT(s.P, 0);
    // Has to stop the check when the sizes differ: substr throws when its start lies beyond the
    // end of the string.
    ASSERT_EQ(after.size(), before.size());
    // The bits begin after the 8 bytes of the record. For LETTER.TBF the area is 14 x 48 = 672
    // bytes, and the three comparisons below together cover the whole file.
    const std::size_t start = s.P + 8, length = static_cast<std::size_t>(s.B) * s.H;
    EXPECT_EQ(after.substr(0, start), before.substr(0, start));
    EXPECT_EQ(after.substr(start, length), Fitted(logo_, s.B, s.H));
    EXPECT_EQ(after.substr(start + length), before.substr(start + length));
  }

  emb::test::TempFolder folder_{"emblazer-batch-test"};
  fs::path root_, forms_;
  QImage logo_;
  std::string state_;
};

TEST_F(BatchTool, PastePrintsTheReportAndWritesOnlyTheLogoAreas) {
  const auto before = Snapshot();
  const Ran run = Tool({"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF", "MEMO.TBF",
                        "LABEL.TBF", "PLAIN.TBF", "STUB.TBF", "ARCHIVE/ORDER.TBF"});
  EXPECT_EQ(run.out,
            "LETTER.TBF     now has logo.\n"
            "INVOICE.TBF    now has logo - right side was clipped.\n"
            "MEMO.TBF       now has logo - bottom side was clipped.\n"
            "LABEL.TBF      now has logo - right and bottom sides were clipped.\n"
            "PLAIN.TBF      has no space for a logo.\n"
            "STUB.TBF       has no space for a logo.\n"
            "ARCHIVE/ORDER.TBF now has logo.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit, 1);  // two forms got no logo
  for (const char* name :
       {"LETTER.TBF", "INVOICE.TBF", "MEMO.TBF", "LABEL.TBF", "ARCHIVE/ORDER.TBF"})
    ExpectPasted(before.at(name), name);
  EXPECT_EQ(ReadFile(forms_ / "PLAIN.TBF"), before.at("PLAIN.TBF"));
  EXPECT_EQ(ReadFile(forms_ / "STUB.TBF"), before.at("STUB.TBF"));
}

// The tool with its flushes logged (and failed where `env` says so): the run and the names
// flushed, sorted (the flushes run several at once), the journal's as "journal.part" (its
// first record) and "journal" (its end).
struct Flushed {
  Ran run;
  std::vector<std::string> log;
};
// Takes `env` by value to add its own variables. They reach only the child, so the preloaded
// library does not act on the test process.
Flushed RunFlushing(const std::vector<std::string>& args, const fs::path& cwd,
                    std::vector<std::string> env) {
  const fs::path log = cwd / ".flush.log";
  // Clears the log a broken-off run may have left, whose lines would otherwise count as flushes of
  // this one.
  fs::remove(log);
  env.push_back(std::string("LD_PRELOAD=") + EMBLAZER_FLUSH_SHIM);
  env.push_back("EMB_FLUSH_LOG=" + log.string());
  // A sanitized tool would refuse a library preloaded ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options the tester has set are kept in front: a=1 becomes a=1:verify_asan_link_order=0.
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
  Flushed flushed{RunTool(args, cwd, env), {}};
  // A run that flushed nothing may leave no log; it then reads as empty and gives an empty list,
  // as the cases without a journal expect.
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    // The part before the suffix varies from run to run and is dropped, so x.part becomes
    // journal.part. What follows the suffix stays, so a remark such as " after output" still makes
    // the comparison fail.
    for (const char* suffix : {".part", ".journal"})
      if (const auto at = line.find(suffix); at != std::string::npos)
        line = (suffix[1] == 'p' ? "journal.part" : "journal") + line.substr(at + strlen(suffix));
    flushed.log.push_back(line);
  }
  std::sort(flushed.log.begin(), flushed.log.end());
  fs::remove(log);
  return flushed;
}

TEST_F(BatchTool, PasteFlushesTheJournalAndEachWrittenFormBeforeTheReport) {
  const std::string letter = "LETTER.TBF     now has logo.\n";
  const std::string invoice = "INVOICE.TBF    now has logo - right side was clipped.\n";
  const std::string invoiceFailed = "INVOICE.TBF    error writing logo to form file.\n";
  const std::string plain = "PLAIN.TBF      has no space for a logo.\n";
  const std::string nope = "NOPE.TBF       error reading form file.\n";
  const std::string away = (root_ / "AWAY.TBF").string();
  fs::copy_file(forms_ / "LETTER.TBF", away);
  using Log = std::vector<std::string>;
  // The first record's flush, then the state folder's (the journal's name), then the end's;
  // the flushes that make the later forms' records durable before their writes (the forms in
  // flight may share one) are counted apart.
  const Log journal = {"emblazer/", "journal", "journal.part"};
  auto with = [&journal](Log forms) {
    forms.insert(forms.end(), journal.begin(), journal.end());
    std::sort(forms.begin(), forms.end());
    return forms;
  };
  struct Case {
    const char* label;
    std::vector<std::string> args, env;
    std::string out;
    Log log;
    int exit;
  } cases[] = {
      // The first paste makes the state folder, root_/state/emblazer: each folder made is
      // flushed into its parent.
      {"every written form",
       {"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF", away},
       {},
       letter + invoice + away + " now has logo.\n",
       with({"AWAY.TBF", "INVOICE.TBF", "LETTER.TBF", "state/", root_.filename().string() + "/"}),
       0},
      {"a form whose flush fails",
       {"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF"},
       {"EMB_FAIL_FLUSH=INVOICE.TBF"},
       letter + invoiceFailed,
       with({"INVOICE.TBF", "LETTER.TBF"}),
       1},
      {"forms without a logo are not flushed",
       {"paste", "../logo.png", "PLAIN.TBF", "NOPE.TBF", "LETTER.TBF"},
       {},
       plain + nope + letter,
       with({"LETTER.TBF"}),
       1},
      {"no form written: no journal, no flush",
       {"paste", "../logo.png", "PLAIN.TBF", "NOPE.TBF"},
       {},
       plain + nope,
       {},
       1},
      {"view: no journal, no flush",
       {"view", "../logo.png", "LETTER.TBF", "out.png"},
       {},
       "",
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Flushed f = RunFlushing(c.args, forms_, c.env);
    EXPECT_EQ(f.run.out, c.out);
    const bool nope = std::find(c.args.begin(), c.args.end(), "NOPE.TBF") != c.args.end();
    EXPECT_EQ(f.run.err, nope ? "emblazer-batch: NOPE.TBF: No such file or directory\n" : "");
    // A flush after a line would say " after output". The journal's flushes before the later
    // forms' writes may be shared: from none to one for each later form.
    Log log = f.log;
    const long extra = std::count(log.begin(), log.end(), "journal") -
                       std::count(c.log.begin(), c.log.end(), "journal");
    const long forms = std::count_if(c.log.begin(), c.log.end(),
                                     [](const std::string& n) { return n.ends_with(".TBF"); });
    EXPECT_GE(extra, 0);
    EXPECT_LE(extra, std::max(forms - 1, 0L));
    for (long i = 0; i < extra; ++i) log.erase(std::find(log.begin(), log.end(), "journal"));
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(f.run.exit, c.exit);
  }
}

TEST_F(BatchTool, PasteWhoseJournalCannotBeWrittenChangesNoForm) {
  fs::create_directories(root_ / "state");
  WriteFile(root_ / "state" / "emblazer", "not a folder");
  const auto before = Snapshot();
  const Ran run = Tool({"paste", "../logo.png", "LETTER.TBF", "PLAIN.TBF"});
  EXPECT_EQ(run.out,
            "LETTER.TBF     error writing logo to form file.\n"
            "PLAIN.TBF      has no space for a logo.\n");
  EXPECT_EQ(run.err,
            "emblazer-batch: The folder for the undo journal cannot be made or is not "
            "yours alone.\n");
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(BatchTool, UndoGivesBackEachPasteInTurnAndJournalListsThem) {
  const auto original = Snapshot();
  WriteFile(root_ / "other.pbm", std::string("P4\n16 4\n") + std::string(8, '\x3C'));
  ASSERT_EQ(Tool({"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF"}).exit, 0);
  const auto first = Snapshot();
  ASSERT_EQ(Tool({"paste", "../other.pbm", "LETTER.TBF", "MEMO.TBF", "PLAIN.TBF"}).exit, 1);

  Ran list = Tool({"journal"});
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
  const std::size_t second = list.out.find('\n') + 1;
  EXPECT_NE(list.out.find("     2 forms  " + forms_.string() + "  not undone  "), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("     2 forms  " + forms_.string() + "  not undone  ", second),
            std::string::npos)
      << list.out;

  const std::string back = "has its old logo back.\n";
  Ran undo = Tool({"undo"});  // the newest paste; a form without a logo area was not in it
  EXPECT_EQ(Undone(undo, 2), "LETTER.TBF     " + back + "MEMO.TBF       " + back);
  EXPECT_EQ(undo.exit, 0);
  EXPECT_EQ(Snapshot(), first);
  undo = Tool({"undo"});  // one further back
  EXPECT_EQ(Undone(undo, 2), "LETTER.TBF     " + back + "INVOICE.TBF    " + back);
  EXPECT_EQ(Snapshot(), original);
  undo = Tool({"undo"});
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.err, "emblazer-batch: There is no paste to undo.\n");
  EXPECT_EQ(undo.exit, 1);

  list = Tool({"journal"});
  EXPECT_EQ(list.out.find("not undone"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" undone  " + (root_ / "state" / "emblazer").string() + "/"),
            std::string::npos)
      << list.out;
  EXPECT_EQ(Tool({"journal", "extra"}).exit, 2);
  EXPECT_EQ(Tool({"undo", "a", "b"}).exit, 2);
}

TEST_F(BatchTool, UndoLeavesAFormChangedSinceThePaste) {
  const auto original = Snapshot();
  ASSERT_EQ(Tool({"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF"}).exit, 0);
  Bytes invoice = ReadFile(forms_ / "INVOICE.TBF");
  const Slot s = SlotOf(invoice);
  invoice[s.P + 8] = static_cast<char>(~invoice[s.P + 8]);  // someone drew on it since
  WriteFile(forms_ / "INVOICE.TBF", invoice);
  const Ran undo = Tool({"undo"});
  EXPECT_EQ(Undone(undo, 2),
            "LETTER.TBF     has its old logo back.\n"
            "INVOICE.TBF    changed since the paste - left as it is.\n");
  EXPECT_EQ(undo.exit, 1);
  EXPECT_EQ(ReadFile(forms_ / "LETTER.TBF"), original.at("LETTER.TBF"));
  EXPECT_EQ(ReadFile(forms_ / "INVOICE.TBF"), invoice);
}

// A one-bit GIF written without compression: a clear code before every two pixels keeps the
// codes 3 bits wide. Black is index 0, white index 1.
Bytes Gif(const QImage& picture) {
  Bytes gif = "GIF89a";
  auto word = [&](int v) {
    gif += static_cast<char>(v & 0xff);
    gif += static_cast<char>(v >> 8);
  };
  word(picture.width());
  word(picture.height());
  gif += std::string(
      "\x80\0\0"
      "\0\0\0\xff\xff\xff",
      9);  // two-colour table: black, white
  gif += ',';
  word(0);
  word(0);
  word(picture.width());
  word(picture.height());
  gif += std::string("\0\x02", 2);  // no local table; LZW minimum code size 2
  Bytes data;
  unsigned acc = 0;
  int bits = 0, pixels = 0;
  auto code = [&](unsigned c) {
    acc |= c << bits;
    for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data += static_cast<char>(acc & 0xff);
  };
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      if (pixels++ % 2 == 0) code(4);  // clear
      code(qGray(picture.pixel(x, y)) == 0 ? 0 : 1);
    }
  code(5);  // end of information
  if (bits > 0) data += static_cast<char>(acc & 0xff);
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    gif += static_cast<char>(n);
    gif += data.substr(i, n);
  }
  gif += std::string("\0;", 2);
  return gif;
}

TEST_F(BatchTool, PasteReadsTheLogoInEveryCommonFormat) {
  const Bytes letter = ReadFile(forms_ / "LETTER.TBF");
  for (const char* format : {"png", "bmp", "pbm", "xbm", "gif"}) {
    SCOPED_TRACE(format);
    const fs::path file = root_ / (std::string("logo.") + format);
    // Qt reads GIF but does not write it, so this one format is built by hand. The other files
    // come from the logo held in memory, which is why writing over logo.png itself does no harm.
    if (std::string(format) == "gif")
      WriteFile(file, Gif(logo_));
    else
      ASSERT_TRUE(logo_.save(QString::fromStdString(file.string()), format));
    // Put back before each format, or a paste that did nothing would pass on the logo left by the
    // format before.
    WriteFile(forms_ / "LETTER.TBF", letter);
    const Ran run = Tool({"paste", file.string(), "LETTER.TBF"});
    EXPECT_EQ(run.out, "LETTER.TBF     now has logo.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit, 0);
    ExpectPasted(letter, "LETTER.TBF");
  }
}

// The fixtures' one logo in every format (tests/tool/pictures): each black-and-white file pastes
// the same bytes as its PNG, each grey one is refused and leaves the form as it was.
TEST_F(BatchTool, PasteTakesEveryPictureFileAsItsPngAndRefusesGrey) {
  const Bytes letter = ReadFile(forms_ / "LETTER.TBF");
  const std::string pictures = EMBLAZER_PICTURES;
  ASSERT_EQ(Tool({"paste", pictures + "/mono.png", "LETTER.TBF"}).exit, 0);
  const Bytes expected = ReadFile(forms_ / "LETTER.TBF");
  ASSERT_NE(expected, letter);
  for (const char* file :
       {"p1-packed.pbm", "p1-spaced.pbm", "p1-comments.pbm", "p4.pbm", "p4-comment.pbm", "mono.bmp",
        "mono.gif", "mono.xbm", "g4.tif", "lzw.tif", "none.tif", "grey.png", "grey.tif"}) {
    SCOPED_TRACE(file);
    const bool grey = std::string(file).starts_with("grey");
    WriteFile(forms_ / "LETTER.TBF", letter);
    const Ran run = Tool({"paste", pictures + "/" + file, "LETTER.TBF"});
    EXPECT_EQ(run.out, grey ? "LETTER.TBF     logo must be black and white only.\n"
                            : "LETTER.TBF     now has logo.\n");
    EXPECT_EQ(run.err, grey ? "Logo must be black and white only\n" : "");
    EXPECT_EQ(run.exit, grey ? 1 : 0);
    EXPECT_EQ(ReadFile(forms_ / "LETTER.TBF"), grey ? letter : expected);
  }
}

TEST_F(BatchTool, ReportLinesShowTheFormsAsTyped) {
  fs::create_directory(forms_ / "sub dir");
  const Bytes letter = ReadFile(forms_ / "LETTER.TBF");
  WriteFile(forms_ / "[x].TBF", letter);
  WriteFile(forms_ / "sub dir" / "[y].tbf", letter);
  WriteFile(forms_ / "Z\xC3\xBCrich.tbf", letter);
  const Ran run = Tool(
      {"paste", "../logo.png", "[x].TBF", "sub dir/[y].tbf", "./LETTER.TBF", "Z\xC3\xBCrich.tbf"});
  EXPECT_EQ(run.out,
            "[x].TBF        now has logo.\n"
            "sub dir/[y].tbf now has logo.\n"  // 15 characters: one space all the same
            "./LETTER.TBF   now has logo.\n"
            "Z\xC3\xBCrich.tbf     now has logo.\n");  // padded by characters, not bytes
  EXPECT_EQ(run.exit, 0);
  for (const char* name : {"[x].TBF", "sub dir/[y].tbf", "LETTER.TBF", "Z\xC3\xBCrich.tbf"}) {
    ExpectPasted(letter, name);
  }
}

TEST_F(BatchTool, PictureNotBlackAndWhiteIsRefusedOnEveryLineAndOnceOnStderr) {
  QImage grey(12, 5, QImage::Format_ARGB32);
  grey.fill(Qt::white);
  // A single pixel that is neither black nor white is enough to have the whole picture refused.
  grey.setPixel(3, 2, qRgb(200, 200, 200));
  ASSERT_TRUE(grey.save(QString::fromStdString((root_ / "grey.png").string())));
  const auto before = Snapshot();
  const Ran run = Tool({"paste", "../grey.png", "LETTER.TBF", "PLAIN.TBF", "MEMO.TBF"});
  // A form without an area says so even when the picture is unfit: the form's own state goes
  // before the picture's.
  EXPECT_EQ(run.out,
            "LETTER.TBF     logo must be black and white only.\n"
            "PLAIN.TBF      has no space for a logo.\n"
            "MEMO.TBF       logo must be black and white only.\n");
  EXPECT_EQ(run.err, "Logo must be black and white only\n");
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(BatchTool, ExitStatusAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;  // exact
    std::string errContains;
  };
  const Case cases[] = {
      {{"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF"},
       0,
       "LETTER.TBF     now has logo.\nINVOICE.TBF    now has logo - right side was clipped.\n",
       ""},
      {{"paste", "../logo.png", "NOPE.TBF", "MEMO.TBF"},
       1,
       "NOPE.TBF       error reading form file.\nMEMO.TBF       now has logo - bottom side was "
       "clipped.\n",
       "emblazer-batch: NOPE.TBF: No such file or directory\n"},
      {{"paste", "../logo.png", "ARCHIVE"},
       1,
       "ARCHIVE        error reading form file.\n",
       "emblazer-batch: ARCHIVE: Is a directory\n"},
      {{"paste", "--", "../logo.png", "-x.TBF"},
       1,
       "-x.TBF         error reading form file.\n",
       "emblazer-batch: -x.TBF: No such file or directory\n"},
      {{"paste", "--quiet", "../logo.png", "LETTER.TBF"}, 2, "", "unknown option --quiet"},
      {{"paste", "--format=csv", "../logo.png", "LETTER.TBF"}, 2, "", "unknown format csv"},
      {{"show", "--format=tsv", "LETTER.TBF", "out.png"}, 2, "", "--format is for paste only"},
      {{}, 2, "", "no command given"},
      {{"stamp", "../logo.png", "LETTER.TBF"}, 2, "", "unknown command stamp"},
      {{"paste", "../logo.png"}, 2, "", "at least one FORM"},
      {{"paste", "PLAIN.TBF", "LETTER.TBF"}, 2, "", "cannot read the logo picture PLAIN.TBF"},
      {{"paste", "../none.png", "LETTER.TBF"}, 2, "", "cannot read the logo picture ../none.png"},
      {{"view", "../none.png", "LETTER.TBF", "out.png"}, 2, "", "cannot read the logo picture"},
      {{"view", "../logo.png", "LETTER.TBF", "out.jpg"}, 2, "", "OUT must end in .png or .pbm"},
      {{"view", "../logo.png", "LETTER.TBF"}, 2, "", "view needs LOGO, FORM and OUT"},
      {{"show", "LETTER.TBF"}, 2, "", "show needs FORM and OUT"},
      {{"show", "LETTER.TBF", "out"}, 2, "", "OUT must end in .png or .pbm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto before = Snapshot();
    const Ran run = Tool(c.args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.errContains), std::string::npos) << run.err;
    if (c.exit == 2) {
      EXPECT_EQ(Snapshot(), before);
      // A usage error points to the help; an unreadable picture says why it failed.
      const bool usage = c.errContains.find("cannot read") == std::string::npos;
      EXPECT_EQ(run.err.find("--help") != std::string::npos, usage);
    }
  }
}

// A report or an OUT that cannot be written is a failure, said on standard error, never exit 0.
// For scripts: one record per form with its name as given, its code and the code's text, in a
// format that needs no splitting of report lines; the exit status as with the report.
TEST_F(BatchTool, TsvAndJsonGiveEachFormItsNameCodeAndText) {
  const std::string tab = "A\tB\rC.TBF", odd = "\xFF\"q\\.TBF";
  WriteFile(forms_ / tab, ReadFile(forms_ / "LETTER.TBF"));
  struct Case {
    const char* format;
    std::string out;
  } cases[] = {
      {"--format=tsv",
       "LETTER.TBF\t0\tnow has logo.\n"
       "PLAIN.TBF\t2\thas no space for a logo.\n"
       "A\\tB\\rC.TBF\t0\tnow has logo.\n"
       "\xFF\"q\\\\.TBF\t1\terror reading form file.\n"},
      {"--format=json",
       "{\"form\": \"LETTER.TBF\", \"code\": 0, \"text\": \"now has logo.\"}\n"
       "{\"form\": \"PLAIN.TBF\", \"code\": 2, \"text\": \"has no space for a logo.\"}\n"
       "{\"form\": \"A\\u0009B\\u000dC.TBF\", \"code\": 0, \"text\": \"now has logo.\"}\n"
       "{\"form\": \"\\udcff\\\"q\\\\.TBF\", \"code\": 1, \"text\": \"error reading form "
       "file.\"}\n"},
      {"--format=report",
       "LETTER.TBF     now has logo.\nPLAIN.TBF      has no space for a logo.\n"
       "A\tB\rC.TBF      now has logo.\n\xFF\"q\\.TBF       error reading form file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Ran run = Tool({"paste", c.format, "../logo.png", "LETTER.TBF", "PLAIN.TBF", tab, odd});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "emblazer-batch: " + odd + ": No such file or directory\n");
    EXPECT_EQ(run.exit, 1);
  }
}

// "-" is standard input as LOGO and standard output as OUT; the bytes are those of the files.
TEST_F(BatchTool, DashReadsTheLogoFromStdinAndWritesOutToStdout) {
  const Bytes letter = ReadFile(forms_ / "LETTER.TBF");
  // The picture arrives through a descriptor without a name, so the tool cannot go by a file
  // extension.
  const Ran pasted = RunTool({"paste", "-", "LETTER.TBF"}, forms_, {}, {}, root_ / "logo.png");
  EXPECT_EQ(pasted.out, "LETTER.TBF     now has logo.\n");
  EXPECT_EQ(pasted.exit, 0);
  ExpectPasted(letter, "LETTER.TBF");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "LETTER.TBF"}, {"view", "../logo.png", "MEMO.TBF"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> toFile = args, toStdout = args;
    toFile.push_back("out.png");
    toStdout.push_back("-");
    ASSERT_EQ(Tool(toFile).exit, 0);
    const Ran run = Tool(toStdout);
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    // Being equal to the file also shows that no message is mixed into the picture on standard
    // output.
    EXPECT_EQ(run.out, ReadFile(forms_ / "out.png"));
  }
}

TEST_F(BatchTool, OutputThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // Opening /dev/full succeeds and writing to it fails for lack of space. The links give it names
  // with the endings that OUT must have.
  fs::create_symlink("/dev/full", forms_ / "full.png");
  fs::create_symlink("/dev/full", forms_ / "full.pbm");
  struct Case {
    std::vector<std::string> args;
    bool reportToFull;  // standard output is /dev/full
    std::string err;
  } cases[] = {
      {{"paste", "../logo.png", "LETTER.TBF"}, true, "cannot write the report to standard output"},
      {{"--help"}, true, "cannot write the help to standard output"},
      {{"view", "../logo.png", "LETTER.TBF", "full.png"}, false, "cannot write full.png"},
      {{"show", "LETTER.TBF", "full.pbm"}, false, "cannot write full.pbm"},
      {{"show", "LETTER.TBF", "NODIR/out.png"}, false, "cannot write NODIR/out.png"},
      {{"view", "../logo.png", "LETTER.TBF", "ARCHIVE.png"}, false, "cannot write ARCHIVE.png"},
  };
  // A folder with a valid OUT name: it passes the check of the ending and fails only when it is
  // opened for writing.
  fs::create_directory(forms_ / "ARCHIVE.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ran run = RunTool(c.args, forms_, {}, c.reportToFull ? "/dev/full" : "");
    // The arguments are in order, so the status is 1 and not the 2 of a usage error.
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

TEST_F(BatchTool, HelpExplainsEveryCommand) {
  for (const char* help : {"--help", "-h"}) {
    const Ran run = Tool({help});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: emblazer-batch paste [--format=FORMAT] [--] LOGO FORM...\n", 0),
              0u);
    for (const char* text :
         {"view [--] LOGO FORM OUT", "show [--] FORM OUT", ".png or .pbm", "--format=FORMAT", "tsv",
          "json", "standard input", "Exit status: 0", "black and white", "Paste All"})
      EXPECT_NE(run.out.find(text), std::string::npos) << text;
    EXPECT_EQ(Tool({"paste", "--help"}).out, run.out);
  }
}

TEST_F(BatchTool, HelpListsTheEnginesOutcomeTextsLogoOutcomesFirst) {
  const std::string out = Tool({"--help"}).out;
  std::string list;
  for (const bool hasLogo : {true, false})
    for (emb::OutcomeCode code = 0; code < emb::OutcomeCount; ++code)
      if (emb::OutcomeHasLogo(code) == hasLogo)
        list += std::string(24, ' ') + emb::OutcomeMessages[code] + "\n";
  const std::string intro = "then one of\n";
  const std::size_t at = out.find(intro);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at + intro.size(), list.size()), list);
  EXPECT_NE(out.compare(at + intro.size() + list.size(), 24, std::string(24, ' ')), 0)
      << "a line beyond the table's";
  EXPECT_NE(out.find("the outcome code 0-" + std::to_string(emb::OutcomeCount - 1) + ", a tab"),
            std::string::npos);
}

TEST_F(BatchTool, ViewWritesThePreviewAndLeavesTheFormUnchanged) {
  // LETTER: B = 14; MEMO: B = 15, shown 14 bytes wide; INVOICE: clipped right.
  for (const char* name : {"LETTER.TBF", "MEMO.TBF", "INVOICE.TBF"}) {
    // The ending in capitals shows that OUT's format is found without regard to case.
    for (const char* out : {"preview.png", "preview.PBM"}) {
      SCOPED_TRACE(std::string(name) + " " + out);
      const Bytes before = ReadFile(forms_ / name);
      const Slot s = SlotOf(before);
      const Ran run = Tool({"view", "../logo.png", name, out});
      EXPECT_EQ(run.exit, 0);
      EXPECT_EQ(run.out + run.err, "");
      EXPECT_EQ(ReadFile(forms_ / name), before);
      // The preview has an even number of bytes in a row, and an odd B loses its last one:
      // MEMO.TBF, with B = 15, is shown 14 x 8 = 112 pixels wide.
      const int shownBytes = s.B % 2 == 0 ? s.B : s.B - 1;
      const QImage preview(QString::fromStdString((forms_ / out).string()));
      ASSERT_EQ(preview.size(), QSize(shownBytes * 8, s.H));
      ExpectPixels(preview, Fitted(logo_, s.B, s.H), s.B);
      if (std::string(out).ends_with(".PBM")) {  // raw PBM: 1 is black
        const Bytes fitted = Fitted(logo_, s.B, s.H);
        Bytes pbm = "P4\n" + std::to_string(shownBytes * 8) + " " + std::to_string(s.H) + "\n";
        // Steps through the fitted rows by the full B but writes only the bytes shown, inverted
        // because the form's 1 is white.
        for (int y = 0; y < s.H; ++y)
          for (int k = 0; k < shownBytes; ++k) pbm += static_cast<char>(~fitted[y * s.B + k]);
        EXPECT_EQ(ReadFile(forms_ / out), pbm);
      }
      // Removed so that the next form cannot pass on the picture of this one.
      fs::remove(forms_ / out);
    }
  }
}

TEST_F(BatchTool, ViewWithoutAPictureToShowWritesNothing) {
  Bytes narrow = ReadFile(forms_ / "LETTER.TBF");
  const Slot s = SlotOf(narrow);
  narrow[s.P + 4] = 8;  // W = 8: B = 1, a preview 0 pixels wide
  narrow[s.P + 5] = 0;
  WriteFile(forms_ / "NARROW.TBF", narrow);
  struct Case {
    const char* form;
    std::string err;
  };
  for (const Case& c : {Case{"PLAIN.TBF", "PLAIN.TBF      has no space for a logo.\n"},
                        Case{"NOPE.TBF",
                             "NOPE.TBF       error reading form file.\n"
                             "emblazer-batch: NOPE.TBF: No such file or directory\n"},
                        Case{"NARROW.TBF",
                             "emblazer-batch: nothing to write: the preview of "
                             "NARROW.TBF is 0 x 48 pixels\n"}}) {
    SCOPED_TRACE(c.form);
    const auto before = Snapshot();
    const Ran run = Tool({"view", "../logo.png", c.form, "out.png"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(forms_ / "out.png"));
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(BatchTool, ShowWritesTheLogoAreaTheFormHolds) {
  // Before any paste: the hatching the sample holds; after one: what the paste wrote.
  for (bool pasted : {false, true}) {
    SCOPED_TRACE(pasted ? "after paste" : "sample as made");
    if (pasted) {
      ASSERT_EQ(Tool({"paste", "../logo.png", "LABEL.TBF"}).exit, 0);
    }
    const Bytes form = ReadFile(forms_ / "LABEL.TBF");
    const Slot s = SlotOf(form);
    const std::string out = pasted ? "after.pbm" : "before.png";
    const Ran run = Tool({"show", "LABEL.TBF", out});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(ReadFile(forms_ / "LABEL.TBF"), form);
    const QImage shown(QString::fromStdString((forms_ / out).string()));
    // 60 pixels lie in rows of 8 bytes, or 64 bits. The 4 spare bits of each row must not appear
    // in the picture.
    ASSERT_EQ(shown.size(), QSize(60, 24));  // W x H, not B x 8
    const Bytes area = form.substr(s.P + 8, static_cast<std::size_t>(s.B) * s.H);
    // Ties the area to the known logo, so that the pixel check below compares the picture with
    // what was pasted and not merely with the file.
    if (pasted) {
      EXPECT_EQ(area, Fitted(logo_, s.B, s.H));
    }
    ExpectPixels(shown, area, s.B);
  }
}

TEST_F(BatchTool, ShowOfAFormWithoutAReadableAreaFails) {
  const Bytes letter = ReadFile(forms_ / "LETTER.TBF");
  const Slot s = SlotOf(letter);
  // The pointer and the record are whole, but only 10 of the area's 672 bytes are left.
  WriteFile(forms_ / "SHORT.TBF", letter.substr(0, s.P + 8 + 10));  // ends inside its area
  for (const char* form : {"PLAIN.TBF", "SHORT.TBF", "NOPE.TBF"}) {
    SCOPED_TRACE(form);
    const Ran run = Tool({"show", form, "out.png"});
    EXPECT_EQ(run.exit, 1);
    const std::string line = std::string(form) + std::string(15 - std::string(form).size(), ' ');
    // The system's reason only for a form that cannot be opened; a short file has none.
    const std::string name = form;
    EXPECT_EQ(run.err, line + (name == "PLAIN.TBF"   ? "has no space for a logo.\n"
                               : name == "SHORT.TBF" ? "error reading form file.\n"
                                                     : "error reading form file.\nemblazer-batch: "
                                                       "NOPE.TBF: No such file or directory\n"));
    EXPECT_FALSE(fs::exists(forms_ / "out.png"));
  }
}

// An area of no pixels has no picture: nothing is written, and it is not a lack of memory.
TEST_F(BatchTool, ShowOfAnAreaWithoutPixelsWritesNothing) {
  const Bytes letter = ReadFile(forms_ / "LETTER.TBF");
  const Slot s = SlotOf(letter);
  struct Case {
    const char* form;
    int W, H;
  } cases[] = {{"NOWIDTH.TBF", 0, 48}, {"NOHEIGHT.TBF", 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    Bytes form = letter;
    form[s.P + 4] = static_cast<char>(c.W);
    form[s.P + 5] = 0;
    form[s.P + 6] = static_cast<char>(c.H);
    form[s.P + 7] = 0;
    WriteFile(forms_ / c.form, form);
    const Ran run = Tool({"show", c.form, "out.png"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "emblazer-batch: nothing to write: the logo area of " + std::string(c.form) +
                           " is " + std::to_string(c.W) + " x " + std::to_string(c.H) +
                           " pixels\n");
    EXPECT_FALSE(fs::exists(forms_ / "out.png"));
    EXPECT_EQ(ReadFile(forms_ / c.form), form);
  }
}

// Makes a file impossible to open for writing: read-only permission bits, and for root, who is
// not stopped by those, the immutable flag. Undone when it goes out of scope.
class WriteProtected {
 public:
  explicit WriteProtected(const fs::path& path) : path_(path) {
    chmod(path.c_str(), 0444);
    // Reading is enough to get at the flags, and the file can no longer be opened for writing by
    // an ordinary user.
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    // The present flags are fetched first and the new one added, so that the others are kept.
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      // Noted only when it took effect: setting the flag needs privileges and a file system that
      // supports it. The destructor then knows whether there is a flag to clear.
      immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) close(fd);
  }
  ~WriteProtected() {
    // The flag has to go before the permission bits, because an immutable file refuses chmod.
    // While it is set the file cannot be deleted either, so the guard must end before TearDown
    // removes the folder.
    if (immutable_) {
      const int fd = open(path_.c_str(), O_RDONLY);
      int flags = 0;
      if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      close(fd);
    }
    chmod(path_.c_str(), 0644);
  }
  // Tries the opening itself instead of looking at bits or flags, so it gives the true answer for
  // root too.
  bool Holds() const {
    const int fd = open(path_.c_str(), O_RDWR);
    if (fd >= 0) close(fd);
    return fd < 0;
  }

 private:
  fs::path path_;
  bool immutable_ = false;
};

TEST_F(BatchTool, ShowOnlyReadsSoAWriteProtectedFormCanBeChecked) {
  // Local to the test body and therefore destroyed before TearDown runs.
  const WriteProtected guard(forms_ / "MEMO.TBF");
  if (!guard.Holds()) GTEST_SKIP() << "cannot write-protect a file here";
  const Bytes memo = ReadFile(forms_ / "MEMO.TBF");
  EXPECT_EQ(Tool({"show", "MEMO.TBF", "memo.png"}).exit, 0);
  const QImage shown(QString::fromStdString((forms_ / "memo.png").string()));
  // The area's own width of 120 pixels, where a preview of the same form would be 112 wide.
  EXPECT_EQ(shown.size(), QSize(120, 32));
  // Paste and view open the form for writing, as the program does, and so cannot.
  const Ran paste = Tool({"paste", "../logo.png", "MEMO.TBF"});
  // The failure to open counts as a reading error, not as a failed write: the form is refused
  // before there is anything to write.
  EXPECT_EQ(paste.out, "MEMO.TBF       error reading form file.\n");
  EXPECT_EQ(paste.exit, 1);
  EXPECT_EQ(Tool({"view", "../logo.png", "MEMO.TBF", "view.png"}).exit, 1);
  EXPECT_EQ(ReadFile(forms_ / "MEMO.TBF"), memo);
}

// An undo whose flush of a form fails names the form and the system's reason on standard error,
// as a paste does, and leaves the paste to be undone: the next undo completes it.
TEST_F(BatchTool, UndoThatFailsForAFormSaysWhyAndIsTakenAgain) {
  const auto original = Snapshot();
  ASSERT_EQ(Tool({"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF"}).exit, 0);
  const Flushed failed = RunFlushing({"undo"}, forms_, {"EMB_FAIL_FLUSH=INVOICE.TBF"});
  EXPECT_EQ(Undone(failed.run, 2),
            "LETTER.TBF     has its old logo back.\n"
            "INVOICE.TBF    error writing logo to form file.\n");
  EXPECT_EQ(failed.run.err, "emblazer-batch: INVOICE.TBF: Input/output error\n");
  EXPECT_EQ(failed.run.exit, 1);
  const Ran again = Tool({"undo"});
  EXPECT_EQ(Undone(again, 2),
            "LETTER.TBF     has its old logo back.\n"
            "INVOICE.TBF    has its old logo back.\n");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.exit, 0);
  EXPECT_EQ(Snapshot(), original);
  EXPECT_EQ(Tool({"undo"}).err, "emblazer-batch: There is no paste to undo.\n");
}

// Two names of one file in one paste: both lines say it has its old logo back, and so it has.
TEST_F(BatchTool, UndoOfTwoNamesOfOneFileGivesBothBack) {
  fs::create_hard_link(forms_ / "LETTER.TBF", forms_ / "SAME.TBF");
  const auto original = Snapshot();
  ASSERT_EQ(Tool({"paste", "../logo.png", "LETTER.TBF", "SAME.TBF"}).exit, 0);
  const Ran undo = Tool({"undo"});
  EXPECT_EQ(Undone(undo, 2),
            "LETTER.TBF     has its old logo back.\n"
            "SAME.TBF       has its old logo back.\n");
  EXPECT_EQ(undo.exit, 0);
  EXPECT_EQ(Snapshot(), original);
}

// A journal whose tail was lost (its last 20 bytes cut off, then zeros in their place, as a
// power loss can leave it): the forms whose records are whole go back, a last line says the
// journal ends in damage, and the exit says not everything could be told back.
TEST_F(BatchTool, UndoOfAJournalThatEndsInDamageGivesBackItsWholeRecords) {
  const auto original = Snapshot();
  ASSERT_EQ(Tool({"paste", "../logo.png", "LETTER.TBF", "INVOICE.TBF", "MEMO.TBF"}).exit, 0);
  fs::path journal;
  for (const auto& entry : fs::directory_iterator(root_ / "state" / "emblazer"))
    if (entry.path().extension() == ".journal") journal = entry.path();
  ASSERT_FALSE(journal.empty());
  const auto size = fs::file_size(journal);
  fs::resize_file(journal, size - 20);
  fs::resize_file(journal, size);

  Ran list = Tool({"journal"});
  EXPECT_NE(list.out.find("     3 forms  " + forms_.string() + "  not undone, ends in damage  "),
            std::string::npos)
      << list.out;
  const std::string back = "has its old logo back.\n";
  const Ran undo = Tool({"undo"});
  EXPECT_EQ(Undone(undo, 3), "LETTER.TBF     " + back + "INVOICE.TBF    " + back +
                                 "MEMO.TBF       " + back + emb::test::DamagedTailText + "\n");
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.exit, 1);
  EXPECT_EQ(Snapshot(), original);
  list = Tool({"journal"});
  EXPECT_NE(list.out.find("     3 forms  " + forms_.string() + "  undone, ends in damage  "),
            std::string::npos)
      << list.out;
}

// Undo's first line names the paste undone, its start as the journal list gives it (to the
// minute), also when the journal was named and is not the newest.
TEST_F(BatchTool, UndoNamesThePasteItUndoesInItsFirstLine) {
  ASSERT_EQ(Tool({"paste", "../logo.png", "LETTER.TBF"}).exit, 0);
  ASSERT_EQ(Tool({"paste", "../logo.png", "INVOICE.TBF", "MEMO.TBF"}).exit, 0);
  const Ran list = Tool({"journal"});
  ASSERT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
  const std::string older = list.out.substr(0, list.out.find('\n'));
  const std::string oldPath = older.substr(older.rfind("  ") + 2);
  const std::string newer = list.out.substr(older.size() + 1);
  auto when = [](const std::string& listed) {
    return listed.substr(0, 10) + " at " + listed.substr(11, 5) + ":";
  };
  const std::string folder = forms_.string();
  const Ran first = Tool({"undo", oldPath});
  EXPECT_EQ(first.out.substr(0, first.out.find('\n') + 1),
            "Undo of the paste of 1 form in " + folder + " made on " + when(older) + "\n");
  EXPECT_EQ(Undone(first, 1), "LETTER.TBF     has its old logo back.\n");
  const Ran second = Tool({"undo"});
  EXPECT_EQ(second.out.substr(0, second.out.find('\n') + 1),
            "Undo of the paste of 2 forms in " + folder + " made on " + when(newer) + "\n");
  EXPECT_EQ(second.exit, 0);
}

}  // namespace
