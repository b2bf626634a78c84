// Hostile inputs, each with a clear result and nothing lost: pictures of every kind and size,
// form records at every extreme, profile values that are huge or binary, a directory of
// 100,000 forms, and file names that DOS never had.
#include <sys/resource.h>
#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "engine/batch.h"
#include "engine/slot.h"
#include "settings/dirlist.h"
#include "settings/filelist.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "tests/reliability/rel_support.h"
#include "picture/picture.h"

namespace rel {
namespace {

// Puts extreme pictures, form records, profiles and directories through the paste, settings and
// listing code, and compares the results with relmodel::Model or with values worked out in the
// tests. The picture and form tests write a form by relative name, paste a converted or patterned
// logo into it and compare both the outcome code and the file's bytes. The alert count is shared
// state: the callback raises it, and the fixture or a test sets it to zero before counting. Two
// tests fork, so that a memory limit or a hang stays in a child that answers through its exit
// status.
int alerts = 0;
void CountAlert(void*, const char*) { ++alerts; }

// The alert callback belongs to the whole process, so it is installed after the base set-up and
// taken out before the base tear-down.
class Hostile : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    alerts = 0;
    emb::SetMonochromeAlert(CountAlert);
  }
  void TearDown() override {
    emb::SetMonochromeAlert(nullptr);
    ScratchTest::TearDown();
  }
};

// `colour` is 0xAARRGGBB. QColor::fromRgba keeps the alpha byte, which the transparent cases
// depend on; a QColor made directly from a QRgb would be opaque.
QImage Filled(int w, int h, QImage::Format format, QRgb colour) {
  QImage image(w, h, format);
  image.fill(QColor::fromRgba(colour));
  return image;
}

// The leftmost pixel is the highest bit of its byte, and 1 is white: x = 10 lies in byte 1 of the
// row, shifted right by 5. There is no range check, so x and y must lie inside the logo.
int Bit(const emb::LogoBitmap& logo, int x, int y) {
  return (logo.bits[static_cast<std::size_t>(y) * logo.bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
}

// Pastes `logo` into a copy of LETTER.TBF (B = 14, H = 48) and checks it against the model.
void PasteIntoLetter(const emb::LogoBitmap& logo, int expected, const std::string& what) {
  const Bytes letter = Sample("Tabulon/LETTER.TBF");
  // Each call starts from a fresh copy, so one case cannot affect the next. A failed ASSERT here
  // leaves only this helper; the calling test goes on.
  ASSERT_TRUE(WriteBytes("LETTER.TBF", letter));
  relmodel::Expected e = relmodel::Model(letter, logo, true);
  // The model's own code is checked first, which tells a wrong expectation in the test from a
  // wrong result of the paste.
  EXPECT_EQ(e.code, expected) << what;
  EXPECT_EQ(emb::PasteOrView(logo, "LETTER.TBF", emb::Paste, nullptr), expected) << what;
  EXPECT_EQ(ReadBytes("LETTER.TBF"), e.after) << what;
}

TEST_F(Hostile, PicturesNotBlackAndWhiteAreRefusedOncePerFormAndChangeNothing) {
  // Two cases lie close to the border: black at alpha 0x80, and 0xFFFFFFFE, which misses white by
  // 1 in blue. Neither may be rounded to black or white.
  struct Case {
    const char* what;
    QImage image;
  } cases[] = {
      {"colour", Filled(8, 8, QImage::Format_RGB32, 0xFFFF0000)},
      {"grey", Filled(8, 8, QImage::Format_Grayscale8, 0xFF808080)},
      {"half transparent black", Filled(8, 8, QImage::Format_ARGB32, 0x80000000)},
      {"nearly white", Filled(8, 8, QImage::Format_RGB32, 0xFFFFFFFE)},
  };
  for (auto& c : cases) {
    c.image.setPixel(0, 0, qRgb(0, 0, 0));
    emb::LogoBitmap logo = pic::LogoFromImage(c.image);
    EXPECT_NE(logo.planes, 1) << c.what;
    // Set back for each case, because the check below wants exactly one alert from one paste, not
    // a running total.
    alerts = 0;
    PasteIntoLetter(logo, emb::NotMonochrome, c.what);
    EXPECT_EQ(alerts, 1) << c.what;
  }
}

TEST_F(Hostile, BlackAndWhitePicturesOfEveryShapeFitExactly) {
  // Alpha 0 makes a pixel white whatever its colour bytes hold, here 0x123456. The opaque black
  // pixel at 4,1 is the only ink.
  QImage transparent = Filled(9, 3, QImage::Format_ARGB32, 0x00123456);  // paper
  transparent.setPixel(4, 1, qRgba(0, 0, 0, 255));
  QImage onePixel = Filled(1, 1, QImage::Format_Mono, 0);
  onePixel.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  onePixel.setPixel(0, 0, 0);  // index 0: black
  // Index 0 is white here, the reverse of the logo's own bits, so copying the indices without
  // looking at the colour table would fail.
  QImage inverted = Filled(16, 2, QImage::Format_Mono, 0);
  inverted.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // black at index 1
  inverted.setPixel(3, 1, 1);
  QImage wide(65536, 1, QImage::Format_Mono);
  wide.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Runs of three pixels, 0 to 2 black and 3 to 5 white, do not line up with bytes, so a shifted
  // byte or bit shows up. The width is one more than 16 bits can hold.
  for (int x = 0; x < 65536; ++x) wide.setPixel(x, 0, (x / 3) % 2);
  struct Case {
    const char* what;
    QImage image;
    int code;
  } cases[] = {
      {"null", QImage(), emb::LogoPasted},
      {"0 x 0", QImage(0, 0, QImage::Format_Mono), emb::LogoPasted},
      {"transparent paper", transparent, emb::LogoPasted},
      {"1 x 1", onePixel, emb::LogoPasted},
      {"black at index 1", inverted, emb::LogoPasted},
      {"65536 x 1", wide, emb::ClippedRight},
  };
  for (const Case& c : cases) {
    emb::LogoBitmap logo = pic::LogoFromImage(c.image);
    ASSERT_EQ(logo.planes, 1) << c.what;
    ASSERT_EQ(logo.width, c.image.width()) << c.what;
    // Bit() indexes by bytesPerRow without a check, so the buffer's size has to be right before
    // the loops read it. The null and 0 x 0 images skip the loops and are still pasted.
    ASSERT_EQ(logo.bits.size(), static_cast<std::size_t>(logo.bytesPerRow) * logo.height);
    for (int y = 0; y < c.image.height(); ++y)
      for (int x = 0; x < c.image.width(); ++x) {
        QRgb p = c.image.pixel(x, y);
        // White means fully transparent or all colour bits set; everything else must give a 0 bit.
        int white = qAlpha(p) == 0 || (p & 0xFFFFFF) == 0xFFFFFF;
        ASSERT_EQ(Bit(logo, x, y), white) << c.what << " at " << x << "," << y;
      }
    PasteIntoLetter(logo, c.code, c.what);
  }
}

TEST_F(Hostile, VeryLargePictureIntoSmallAndHugeAreas) {
  QImage big(8192, 8192, QImage::Format_Mono);
  big.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  big.fill(1);
  for (int i = 0; i < 8192; ++i) big.setPixel(i, i, 0);  // a black diagonal
  emb::LogoBitmap logo = pic::LogoFromImage(big);
  ASSERT_EQ(logo.planes, 1);
  // 8192 pixels / 8 = 1024 bytes, with no padding.
  ASSERT_EQ(logo.bytesPerRow, 1024);
  EXPECT_EQ(Bit(logo, 8191, 8191), 0);
  EXPECT_EQ(Bit(logo, 8190, 8191), 1);
  PasteIntoLetter(logo, emb::ClippedRightAndBottom, "8192 x 8192");

  // The largest area a record can describe: 4096 bytes x 32767 rows, past the end of the file.
  Bytes form = forms::Form(2000, 1000, 32767, 32767);
  ASSERT_TRUE(WriteBytes("HUGE.TBF", form));
  EXPECT_EQ(emb::PasteOrView(logo, "HUGE.TBF", emb::Paste, nullptr), emb::LogoPasted);
  Bytes now = ReadBytes("HUGE.TBF");
  // The area starts at P + 8 = 1008. A row of 32767 pixels rounds up to 4096 bytes, so the paste
  // has to lengthen the 2000-byte file to 1008 + 4096 x 32767 bytes.
  ASSERT_EQ(now.size(), 1008u + 4096u * 32767u);
  EXPECT_TRUE(std::equal(form.begin(), form.begin() + 1008, now.begin()));
  const unsigned char* area = now.data() + 1008;
  // The rows and columns sit on both sides of the picture's edge: 8191 is its last, 8192 the first
  // beyond it. Column 32767 is the padding bit after the last pixel, 32766, and must be white too.
  for (int y : {0, 1, 4095, 8191, 8192, 32766}) {
    for (int x : {0, 1, y, 8191, 8192, 32767}) {
      int bit = (area[static_cast<std::size_t>(y) * 4096 + x / 8] >> (7 - x % 8)) & 1;
      // Only the diagonal inside the picture is black: 4095,4095 gives 0, while 8192,8192 lies
      // outside and gives 1.
      EXPECT_EQ(bit, x == y && y < 8192 ? 0 : 1) << x << "," << y;
    }
  }
}

// A black-and-white picture too large to convert in the memory there is: the converter gives
// plane count 0, which must be "Out of memory.", not the black-and-white message.
TEST_F(Hostile, PictureTooLargeToConvertIsOutOfMemoryNotColour) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#endif
  QImage big(40000, 40000, QImage::Format_Mono);  // 200 MB, the converter needs as much again
  ASSERT_FALSE(big.isNull());
  big.fill(1);
  ASSERT_TRUE(WriteBytes("LETTER.TBF", Sample("Tabulon/LETTER.TBF")));
  // The limit is set in a child, so the test process keeps its full address space. The child
  // leaves through _exit and so never runs the fixture's tear-down.
  pid_t pid = ::fork();
  if (pid == 0) {
    long pages = 0;
    // The first number in statm is the process's total size in pages. If it cannot be read, pages
    // stays 0 and the child exits with 99.
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    // Present size plus 64 MiB: enough for small allocations, far too little for another 200 MB.
    rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (64u << 20);
    rlimit r{room, room};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(99);
    alerts = 0;
    emb::LogoBitmap logo = pic::LogoFromImage(big);
    int code = emb::PasteOrView(logo, "LETTER.TBF", emb::Paste, nullptr);
    ::_exit(code == emb::OutOfMemory && alerts == 0 ? 0 : 10 + code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the outcome: 13 is the black-and-white message";
  // Running out of memory must leave the form byte for byte as it was.
  EXPECT_EQ(ReadBytes("LETTER.TBF"), Sample("Tabulon/LETTER.TBF"));
}

// Every extreme of P, W and H, in paste and view, against the model; the biggest areas are
// checked by their prefix, size and a white remainder.
TEST_F(Hostile, FormRecordsAtEveryExtreme) {
  const emb::LogoBitmap logo = Pattern(40, 12);
  int tried = 0;
  for (unsigned P : {0u, 1u, 264u, 265u, 65527u, 65528u, 65535u})
    for (int W : {-32768, -1, 0, 1, 32767})
      for (int H : {-32768, -1, 0, 1, 32767}) {
        // At least 266 bytes, otherwise 24 bytes past the area's start at P + 8: P = 0 gives 266,
        // P = 65535 gives 65567.
        const Bytes form = forms::Form(std::max<std::size_t>(266, P + 8 + 24), P, W, H);
        const std::string where =
            "P " + std::to_string(P) + " W " + std::to_string(W) + " H " + std::to_string(H);
        // 4 MiB. W = H = 32767 needs 4096 x 32767 bytes, about 128 MiB, so that result is compared
        // in parts instead of as a whole.
        constexpr long Cap = 1 << 22;
        const relmodel::Expected e = relmodel::Model(form, logo, true, Cap);
        ++tried;
        ASSERT_TRUE(WriteBytes("X.TBF", form));
        int previews = 0;
        // Static, so that the lambda can write to it without a capture. The -1 set before each
        // call tells a callback that never ran from one given an empty image.
        static long previewBytes;
        previewBytes = -1;
        EXPECT_EQ(emb::PasteOrView(logo, "X.TBF", emb::View,
                                   [](void*, std::span<const unsigned char> image, int, int) {
                                     previewBytes = static_cast<long>(image.size());
                                   }),
                  e.code)
            << where;
        previews = previewBytes >= 0;
        // A preview is due for code 0 and for 6 and above; codes 1 to 5 must not show one.
        EXPECT_EQ(previews, e.code == 0 || e.code >= 6) << where;
        if (previews) {
          EXPECT_EQ(previewBytes, e.areaLength) << where;
        }
        // The paste below uses this same file without writing it anew, so the view must have left
        // it unchanged.
        EXPECT_EQ(ReadBytes("X.TBF"), form) << where << " (view)";

        EXPECT_EQ(emb::PasteOrView(logo, "X.TBF", emb::Paste, nullptr), e.code) << where;
        Bytes now = ReadBytes("X.TBF");
        if (e.areaLength <= Cap) {
          EXPECT_EQ(now, e.after) << where;
        } else {
          // The same P and W with only 12 rows, the logo's height, is small enough to model in
          // full. It gives the top of the big area; the rows below must be 0xFF.
          const Bytes small = forms::Form(std::max<std::size_t>(266, P + 8 + 24), P, W, 12);
          const relmodel::Expected top = relmodel::Model(small, logo, true);
          ASSERT_EQ(top.code, 0) << where;
          ASSERT_EQ(static_cast<long>(now.size()), e.areaStart + e.areaLength) << where;
          EXPECT_TRUE(std::equal(form.begin(), form.begin() + e.areaStart, now.begin())) << where;
          EXPECT_TRUE(std::equal(top.image.begin(), top.image.end(), now.begin() + e.areaStart));
          EXPECT_TRUE(std::all_of(now.begin() + e.areaStart + top.image.size(), now.end(),
                                  [](unsigned char b) { return b == 0xFF; }))
              << where;
        }
      }
  std::printf("form records tried at the extremes: %d, each in view and paste\n", tried);
}

TEST_F(Hostile, ProfileValuesHugeAndBinary) {
  std::string longValue(10000, 'x');
  longValue[5000] = '\\';
  // CR and LF are left out because they would end the profile's line; NUL has its own case, built
  // with explicit lengths so that the literal is not cut short.
  std::string binary;
  for (int c = 1; c < 256; ++c)
    if (c != '\r' && c != '\n') binary += static_cast<char>(c);
  struct Case {
    const char* what;
    std::string forms, extension;
  } cases[] = {
      {"10,000 characters", longValue, longValue},
      {"binary bytes", binary, binary},
      {"NUL inside", std::string("ab\0cd", 5), std::string("*\0.tbf", 6)},
  };
  for (const Case& c : cases) {
    std::string text = "[Tabulon]\r\nforms=" + c.forms + "\r\nextension=" + c.extension + "\r\n";
    ASSERT_TRUE(WriteBytes("win.ini", Bytes(text.begin(), text.end())));
    ASSERT_EQ(::setenv("EMBLAZER_PROFILE", (dir_ / "win.ini").c_str(), 1), 0);
    std::string out;
    // A size of 128 leaves room for 127 characters, and the returned count must match the string's
    // length.
    int n = emb::GetProfileString("Tabulon", "forms", "Tabulon", out, 128);
    EXPECT_LE(n, 127) << c.what;
    EXPECT_EQ(out.size(), static_cast<std::size_t>(n)) << c.what;
    emb::LoadSettings();
    // Kept up to the system's path limit, beyond which no folder can be named anyway.
    EXPECT_LE(emb::Settings.FormsDirectory.size(), std::size_t(PATH_MAX) + 1) << c.what;
    EXPECT_TRUE(emb::Settings.FormsDirectory.back() == '\\' ||
                emb::Settings.FormsDirectory.back() == '/')
        << c.what;
    EXPECT_LE(emb::Settings.FormExtension.size(), 5u) << c.what;
    // The backslash at index 5000 lies beyond PATH_MAX (4096 on Linux), so it is cut off and the
    // kept part gets a "/" at its end.
    if (c.forms == longValue) {
      EXPECT_EQ(emb::Settings.FormsDirectory, longValue.substr(0, PATH_MAX) + "/");
    }
    // Such a directory does not exist: its listing fails, and the current one is kept.
    emb::DirListing listing;
    EXPECT_FALSE(
        emb::ListDirectory(emb::ListingPath(emb::Settings.FormsDirectory), emb::ListFlags, listing))
        << c.what;
    // The next case writes win.ini by relative name, so it has to start from the scratch folder
    // again.
    fs::current_path(dir_);
  }
  ::unsetenv("EMBLAZER_PROFILE");
}

// A profile that is not a regular file, a device or a pipe without a writer, counts as missing
// and does not hold up the start.
TEST_F(Hostile, ProfileThatIsAPipeOrADevice) {
  // Opening a pipe for reading normally blocks until a writer comes, and /dev/zero never reaches
  // an end; either could hang a plain read.
  ASSERT_EQ(::mkfifo("pipe.ini", 0644), 0);
  for (std::string path : {std::string("/dev/zero"), (dir_ / "pipe.ini").string()}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);  // a hang ends the child with SIGALRM
      ::setenv("EMBLAZER_PROFILE", path.c_str(), 1);
      std::string out;
      // The default must come back whole: "Tabulon" has 7 characters.
      int n = emb::GetProfileString("Tabulon", "forms", "Tabulon", out, 128);
      ::_exit(n == 7 && out == "Tabulon" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << path << (WIFSIGNALED(status) ? ": hung" : ": not the default");
  }
}

TEST_F(Hostile, DirectoryOfOneHundredThousandForms) {
  ASSERT_EQ(::mkdir("many", 0755), 0);
  constexpr int Count = 100000;
  char name[32];
  // 7919 shares no factor with 100,000, so each number occurs once, in scattered order: i = 0
  // gives F000000.TBF, i = 1 gives f007919.tbf. The largest product, about 792 million, fits an
  // int.
  for (int i = 0; i < Count; ++i) {
    std::snprintf(name, sizeof name, "many/%c%06d.%s", i % 2 ? 'f' : 'F', (i * 7919) % Count,
                  i % 3 ? "tbf" : "TBF");
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  // Neither may be listed: sub.tbf.d contains .tbf, but not at its end.
  for (const char* extra : {"many/NOTES.TXT", "many/sub.tbf.d"}) ASSERT_TRUE(WriteBytes(extra, {}));
  ASSERT_EQ(::mkdir("many/SUB", 0755), 0);
  emb::DirListing listing;
  ASSERT_TRUE(emb::ListDirectory("many\\*.tbf", emb::ListFlags, listing));
  std::vector<std::string> files;
  for (const auto& e : listing.entries)
    if (e[0] != '[') files.push_back(e);
  EXPECT_EQ(files.size(), static_cast<std::size_t>(Count));
  EXPECT_EQ(listing.entries.size(), static_cast<std::size_t>(Count) + 2);  // [..] and [SUB]
  // Names start with F and f in turn, so a plain byte order would part them; the list must be in
  // order with case ignored. toupper needs the unsigned char value.
  auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  EXPECT_TRUE(std::is_sorted(
      files.begin(), files.end(),
      [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); }));

  // A paste of all of them: one line each, no cap on the list's length.
  std::vector<emb::ListEntry> entries;
  // The bracketed directory entries go in as well, yet the report must have exactly Count lines,
  // so they add none.
  for (const auto& e : listing.entries) entries.push_back({e, false});
  emb::Report report;
  ASSERT_EQ(emb::BatchPaste(entries, true, Pattern(8, 8), report), emb::BatchDone);
  std::string_view text = report.Text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), Count);
  EXPECT_EQ(text.substr(0, ReportLine(files[0], 2).size()), ReportLine(files[0], 2));
}

TEST_F(Hostile, FileNamesDosNeverHad) {
  const Bytes letter = Sample("Tabulon/LETTER.TBF");
  // Some names resemble other things: "[SUB].TBF" and "[x.tbf" a directory entry, "A\B.TBF" a
  // path. On Linux the backslash is an ordinary character in a name.
  const std::vector<std::string> names = {
      std::string(251, 'N') + ".TBF",  // 255 bytes, the longest a name can be
      "MY FORM.TBF",
      " LEADING.TBF",
      "TRAILING .tbf",
      "\xC3\x84-Rechnung.tbf",
      "\xD1\x84\xD0\xBE\xD1\x80\xD0\xBC\xD0\xB0.TBF",
      "\xE6\x97\xA5\xE6\x9C\xAC.tbf",
      "[SUB].TBF",
      "[x.tbf",
      "A\\B.TBF",
      "-c-.TBF",
  };
  for (const auto& n : names) ASSERT_TRUE(WriteBytes(n, letter)) << n;
  emb::DirListing listing;
  ASSERT_TRUE(emb::ListDirectory("*.tbf", emb::ListFlags, listing));
  std::vector<emb::ListEntry> entries;
  std::string expected;
  // The expected text follows the listing's order, so the report must keep that order too, with no
  // line for "[..]".
  for (const auto& e : listing.entries) {
    entries.push_back({e, false});
    if (e != "[..]") expected += ReportLine(e, emb::LogoPasted);
  }
  ASSERT_EQ(entries.size(), names.size() + 1) << "every name listed, and [..]";
  emb::Report report;
  ASSERT_EQ(emb::BatchPaste(entries, true, Pattern(96, 40), report), emb::BatchDone);
  EXPECT_EQ(std::string(report.Text()), expected);
  // All the files began as the same letter, so one modelled result serves for every name.
  const Bytes after = relmodel::Model(letter, Pattern(96, 40), true).after;
  for (const auto& n : names) EXPECT_EQ(ReadBytes(n), after) << n;
}

}  // namespace
}  // namespace rel
