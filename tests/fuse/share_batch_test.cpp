// A batch on a file server, simulated by passfs (tests/support): every request waits a little,
// so the forms of a batch are in flight together, and passfs logs each request before it
// answers it. The report must be what a batch of one form at a time gives, every form flushed
// before its line, no two entries on one file in flight at once, and a request failing for one
// form must give that form, and only it, its failure. Where FUSE cannot be used, one line says
// so and the test exits with 77, which ctest reports as skipped.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/inflight.h"
#include "tests/support/forms.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/report_lines.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using emb::test::ReportLine;

namespace {

fs::path root;

// A mount of passfs over a fresh backing folder, made current like the folder the paste dialog
// lists; taken down at the end.
class ShareBatch : public ::testing::Test {
 protected:
  void Mount(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = {"--delay-us", "2000", "--log", log_.string()};
    options.insert(options.end(), extra.begin(), extra.end());
    const std::string why =
        passfs::MountPassFs(EMB_PASSFS, backing_.string(), point_.string(), options, mount_);
    ASSERT_TRUE(why.empty()) << why;
    saved_ = fs::current_path();
    fs::current_path(point_);
  }
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    backing_ = root / (name + "-backing");
    point_ = root / (name + "-mount");
    log_ = root / (name + ".log");
    fs::create_directories(backing_);
    fs::create_directories(point_);
  }
  void TearDown() override {
    if (!saved_.empty()) fs::current_path(saved_);
    passfs::Unmount(mount_);
  }

  void Put(const std::string& name, const forms::Bytes& bytes) {
    ASSERT_TRUE(forms::WriteFile((backing_ / name).string(), bytes));
  }
  forms::Bytes Got(const std::string& name) { return forms::ReadFile((backing_ / name).string()); }

  // The requests logged so far, as (operation, path).
  std::vector<std::pair<std::string, std::string>> Requests() {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const std::string& line : passfs::LogLines(log_.string())) {
      const std::size_t space = line.find(' ');
      requests.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    return requests;
  }

  void CheckLinesAndForms(bool fromElsewhere);

  fs::path backing_, point_, log_, saved_;
  passfs::Mount mount_;
};

emb::LogoBitmap Picture(int width, int height) {
  emb::LogoBitmap logo;
  logo.width = width;
  logo.height = height;
  logo.planes = 1;
  logo.bytesPerRow = ((width + 15) / 16) * 2;
  logo.bits.resize(static_cast<std::size_t>(logo.bytesPerRow) * height);
  for (std::size_t i = 0; i < logo.bits.size(); ++i)
    logo.bits[i] = static_cast<unsigned char>(i * 131 + 17);
  return logo;
}

std::string Paste(const std::vector<std::string>& names, const emb::LogoBitmap& logo) {
  std::vector<emb::ListEntry> entries;
  for (const std::string& name : names) entries.push_back({name, false});
  emb::Report report;
  EXPECT_EQ(emb::BatchPaste(entries, true, logo, report), emb::BatchDone);
  return std::string(report.Text());
}

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%02d.TBF", i);
  return name;
}

// 40 forms, every fifth without a logo area: the lines in list order, every written form
// flushed once (its fdatasync logged before the batch returned), and the forms truly in
// flight together, never more than 16 (a form counts from its open to its close's flush).
// The same when the forms are named by their whole paths from a folder on a local disk, as
// the batch tool may name them.
void ShareBatch::CheckLinesAndForms(bool fromElsewhere) {
  ASSERT_GE(emb::FormsInFlight(), 16);
  std::vector<std::string> names, named;
  std::string expected;
  Mount();
  if (fromElsewhere) fs::current_path(root);
  for (int i = 0; i < 40; ++i) {
    names.push_back(Name(i));
    named.push_back(fromElsewhere ? (point_ / names.back()).string() : names.back());
    const bool slot = i % 5 != 3;
    Put(names.back(), forms::Form(900, slot ? 300 + i : 0, 40, 12, i));
    expected += ReportLine(named.back(), slot ? 0 : 2);
  }
  EXPECT_EQ(Paste(named, Picture(40, 12)), expected);

  std::map<std::string, int> flushes;
  std::set<std::string> open;
  std::size_t most = 0;
  for (const auto& [op, path] : Requests()) {
    if (op == "fdatasync" || op == "fsync") ++flushes[path];
    if (op == "open") open.insert(path);
    if (op == "flush") open.erase(path);
    most = std::max(most, open.size());
  }
  for (int i = 0; i < 40; ++i) EXPECT_EQ(flushes["/" + names[i]], i % 5 != 3 ? 1 : 0) << names[i];
  EXPECT_GT(most, 4u) << "the forms went one after another";
  EXPECT_LE(most, 16u);
}

TEST_F(ShareBatch, LinesInListOrderEveryFormFlushedSixteenInFlight) { CheckLinesAndForms(false); }

TEST_F(ShareBatch, FormsNamedFromALocalFolderAreStillSixteenInFlight) { CheckLinesAndForms(true); }

// A request that fails for one form while the others are in flight: that form gets its line,
// in its place, every other form its logo. A failed pointer read leaves the pointer 0.
TEST_F(ShareBatch, ARequestFailingForOneFormGivesThatFormItsLine) {
  const struct {
    const char* request;
    int code;
    bool written;  // the bytes reached the file all the same
  } cases[] = {
      {"open", 1, false},     {"read", 2, false}, {"write", 4, false},
      {"fdatasync", 4, true}, {"flush", 4, true},
  };
  std::vector<std::string> names, failing;
  std::map<std::string, int> codes;
  for (int i = 0; i < 24; ++i) {
    names.push_back(Name(i));
    Put(names.back(), forms::Form(900, 300, 40, 12, i));
    codes[names.back()] = 0;
  }
  std::vector<std::string> options;
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const std::string& name = names[3 + 4 * c];
    options.push_back("--fail");
    options.push_back(std::string(cases[c].request) + ":/" + name);
    codes[name] = cases[c].code;
  }
  Mount(options);
  const emb::LogoBitmap logo = Picture(40, 12);
  std::string expected;
  for (const std::string& name : names) expected += ReportLine(name, codes[name]);
  EXPECT_EQ(Paste(names, logo), expected);

  const forms::Bytes pasted = Got(names[0]);
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const std::string& name = names[3 + 4 * c];
    const forms::Bytes before = forms::Form(900, 300, 40, 12, static_cast<unsigned>(3 + 4 * c));
    const forms::Bytes image(pasted.begin() + 308, pasted.begin() + 308 + 5 * 12);
    EXPECT_EQ(Got(name), cases[c].written ? forms::Overlaid(before, 308, image) : before)
        << cases[c].request;
  }
}

// The same file under three entries, a hard link and a name differing only by case on a share
// that finds names so: each entry's open comes only after the earlier one's close, and the
// forms are byte for byte what a batch of one form at a time leaves.
TEST_F(ShareBatch, OneFileUnderThreeNamesIsNeverInFlightTwice) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back(Name(i));
    // F05's area covers the pointer itself: each paste moves it for the next.
    Put(names.back(), i == 5 ? forms::Form(900, 200, 64, 20, i) : forms::Form(900, 300, 40, 12, i));
  }
  fs::create_hard_link(backing_ / "F05.TBF", backing_ / "LINK.TBF");
  names.insert(names.begin() + 7, "LINK.TBF");
  names.insert(names.begin() + 10, "f05.tbf");
  const emb::LogoBitmap logo = Picture(64, 20);

  // One at a time, on a copy, for the bytes to compare with.
  const fs::path copy = root / "one-at-a-time";
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(backing_))
    fs::copy_file(entry.path(), copy / entry.path().filename());
  fs::remove(copy / "LINK.TBF");
  fs::create_hard_link(copy / "F05.TBF", copy / "LINK.TBF");
  fs::create_hard_link(copy / "F05.TBF", copy / "f05.tbf");
  std::string sequential;
  {
    const fs::path here = fs::current_path();
    fs::current_path(copy);
    const int width = emb::FormsInFlight();
    emb::FormsInFlight() = 1;
    sequential = Paste(names, logo);
    emb::FormsInFlight() = width;
    fs::current_path(here);
  }

  Mount({"--fold-case"});
  EXPECT_EQ(Paste(names, logo), sequential);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(Got(Name(i)), forms::ReadFile((copy / Name(i)).string())) << i;

  // The log: for the three names of F05, open, ..., flush, in list order, never overlapping.
  std::vector<std::string> onF05;
  for (const auto& [op, path] : Requests())
    if ((path == "/F05.TBF" || path == "/LINK.TBF" || path == "/f05.tbf") &&
        (op == "open" || op == "flush"))
      onF05.push_back(op + " " + path);
  EXPECT_EQ(onF05,
            (std::vector<std::string>{"open /F05.TBF", "flush /F05.TBF", "open /LINK.TBF",
                                      "flush /LINK.TBF", "open /f05.tbf", "flush /f05.tbf"}));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const emb::test::TempFolder folder("emb-share");
  if (!folder.Made()) return 1;
  root = folder.Root();
  // Probe once: a mount that cannot be made skips the whole test.
  passfs::Mount probe;
  fs::create_directories(root / "probe-backing");
  fs::create_directories(root / "probe-mount");
  const std::string why = passfs::MountPassFs(EMB_PASSFS, (root / "probe-backing").string(),
                                              (root / "probe-mount").string(), {}, probe);
  if (!why.empty()) {
    std::printf("share batch test skipped: %s.\n", why.c_str());
    return 77;
  }
  passfs::Unmount(probe);
  return RUN_ALL_TESTS();
}
