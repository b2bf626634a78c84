// Paste All over a folder of forms on a file server, simulated by passfs (tests/support) with
// every request 5 ms away, so that the batch takes seconds: all the while the caption tells its
// progress, the main window repaints and the event loop keeps turning, and the forms and the
// report come out as those of the same batch run with no progress. Where FUSE cannot be used,
// one line says so and the test is skipped.
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "harness.h"
#include "picture/picture.h"
#include "tests/support/fuse_mount.h"
#include "ui/globals.h"
#include "ui/resources/ids.h"

namespace uitest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int FormCount = 400;
constexpr const char* RequestDelayUs = "5000";
// The longest the event loop may go without a turn while the batch runs. A turn comes each time
// the caller's thread tells the progress, which it does about every emb::ProgressEveryMs as it
// pastes no form itself, so a second is far from the usual, loaded machine or not, and still
// short of what a user or a window manager calls hung.
constexpr auto LongestPause = std::chrono::seconds(1);

// The share: passfs over Root()/backing at Root()/share. The program lists share/forms; the
// same forms in share/ref take the batch with no progress.
class ShareProgressTest : public EmblazerTest {
 protected:
  void SetUp() override {
    EmblazerTest::SetUp();
    for (const char* folder : {"/backing", "/backing/forms", "/backing/ref", "/share"})
      ASSERT_EQ(mkdir((Root() + folder).c_str(), 0755), 0) << folder;
  }
  void TearDown() override {
    [[maybe_unused]] const int left = chdir(Root().c_str());  // out of the mount
    passfs::Unmount(mount_);
    EmblazerTest::TearDown();
  }
  std::string Share(const std::string& path) const { return Root() + "/share/" + path; }
  std::string Backing(const std::string& path) const { return Root() + "/backing/" + path; }

  passfs::Mount mount_;
};

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%04d.TBF", i);
  return name;
}

// Forms of every kind a batch meets: most with room for the picture, some clipped, some with no
// logo area, some cut short inside their area.
Bytes FormOf(int i) {
  const unsigned seed = static_cast<unsigned>(i);
  switch (i % 10) {
    case 3:
      return forms::Form(600, 0, 0, 0, seed);
    case 7:
      return forms::Form(700, 400, 8, 4, seed);
    case 9:
      return forms::Form(330, 300, 32, 16, seed);
    default:
      return forms::Form(1000, 300 + 2 * (i % 5), 32, 16, seed);
  }
}

TEST_F(ShareProgressTest, PasteAllOnAShareShowsProgressRepaintsAndKeepsTheLoopTurning) {
  std::vector<emb::ListEntry> entries;
  for (int i = 0; i < FormCount; ++i) {
    WriteFile(Backing("forms/" + Name(i)), FormOf(i));
    WriteFile(Backing("ref/" + Name(i)), FormOf(i));
    entries.push_back({Name(i), false});
  }
  const std::string why = passfs::MountPassFs(EMB_PASSFS, Root() + "/backing", Root() + "/share",
                                              {"--delay-us", RequestDelayUs}, mount_);
  if (!why.empty()) GTEST_SKIP() << "FUSE share test skipped: " << why << ".";

  const QImage picture = Pattern(20, 10);
  std::string expected;
  {
    ASSERT_EQ(chdir(Share("ref").c_str()), 0);  // forms are opened by bare name
    emb::Report report;
    EXPECT_EQ(emb::BatchPaste(entries, true, pic::LogoFromImage(picture), report), emb::BatchDone);
    expected = report.Text();
    ASSERT_EQ(chdir(Root().c_str()), 0);
  }

  Profile("forms=" + Share("forms") + "\n");
  SetClipboardImage(picture);
  Start();
  const std::string caption = plat::GetWindowText(app::Globals.MainWindow);

  // Every turn of the event loop while the batch runs, from the click to the click's return.
  bool inBatch = false;
  Clock::time_point began, ended;
  std::vector<Clock::time_point> turns;
  QTimer turn;
  turn.setTimerType(Qt::PreciseTimer);
  turn.setInterval(5);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    if (inBatch) turns.push_back(Clock::now());
  });
  PaintsDuringBatch paints;
  std::string shown;

  Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
  When("Paste All", Up(app::PasteListId), [&] {
    turn.start();
    inBatch = true;
    began = Clock::now();
    Button(app::PasteAllId)->click();  // the whole batch runs inside
    ended = Clock::now();
    inBatch = false;
    turn.stop();
  });
  When(
      "the progress", [&] { return plat::GetWindowText(app::Globals.MainWindow) != caption; },
      [&] {
        shown = plat::GetWindowText(app::Globals.MainWindow);
        EXPECT_TRUE(app::Globals.BatchRunning) << "the caption outlived the batch";
        Client()->installEventFilter(&paints);
        Client()->update();
      });
  When(
      "a repaint", [&] { return paints.count > 0 || !app::Globals.BatchRunning; },
      [&] { EXPECT_GT(paints.count, 0) << "no repaint while the batch ran"; });
  When("the report", Closed(), [&] {
    const std::string pane = PaneText();
    const auto differ = std::mismatch(pane.begin(), pane.end(), expected.begin(), expected.end());
    EXPECT_TRUE(pane == expected) << "the report differs from byte " << differ.first - pane.begin()
                                  << " on: "
                                  << std::string(differ.first,
                                                 std::min(differ.first + 80, pane.end()));
    EXPECT_EQ(plat::GetWindowText(app::Globals.MainWindow), caption);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());

  EXPECT_NE(shown.find(" of " + std::to_string(FormCount) + " forms"), std::string::npos) << shown;
  Clock::duration longest{};
  Clock::time_point last = began;
  for (const Clock::time_point at : turns) {
    longest = std::max(longest, at - last);
    last = at;
  }
  longest = std::max(longest, ended - last);
  auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf(
      "batch of %d forms on the share: %lld ms, %zu turns of the loop, longest pause "
      "%lld ms\n",
      FormCount, ms(ended - began), turns.size(), ms(longest));
  EXPECT_LT(longest, LongestPause) << "the event loop stood still";
  EXPECT_NE(ReadFile(Backing("forms/" + Name(0))), FormOf(0)) << "no logo pasted";
  for (int i = 0; i < FormCount; ++i)
    EXPECT_EQ(ReadFile(Backing("forms/" + Name(i))), ReadFile(Backing("ref/" + Name(i))))
        << Name(i);
}

}  // namespace
}  // namespace uitest
