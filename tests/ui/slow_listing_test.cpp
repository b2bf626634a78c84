// A folder on a slow file server (passfs, tests/support, every request 10 ms away) whose listing
// takes seconds: the window's loop keeps turning, the progress is shown, and Escape stops the
// listing. The paste dialog shows while its first listing runs, with the focus on Paste All;
// stopping that listing ends the dialog as Cancel; stopping a later one leaves the dialog on
// the folder it showed. Where FUSE cannot be used, one line says so and the test is skipped.
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "harness.h"
#include "tests/support/fuse_mount.h"
#include "ui/platform/testing.h"
#include "ui/resources/ids.h"

namespace uitest {
namespace {

using Clock = std::chrono::steady_clock;
using plat::testing::WidgetOf;

// Each link is stat'ed on its own, one request at least, so the listing takes over two seconds.
constexpr int SlowEntries = 200;
// The longest the loop may go without a turn while a listing runs: far above a turn's usual
// length and far below the listing's.
constexpr auto LongestPause = std::chrono::seconds(1);

class SlowListingTest : public EmblazerTest {
 protected:
  void SetUp() override {
    EmblazerTest::SetUp();
    for (const char* folder : {"/backing", "/backing/slow", "/share"})
      ASSERT_EQ(mkdir((Root() + folder).c_str(), 0755), 0) << folder;
    WriteFile(Root() + "/backing/slow/A.TBF", forms::Form(600, 300, 8, 4));
    for (int i = 0; i < SlowEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "L%03d.TBF", i);
      ASSERT_EQ(symlink("A.TBF", (Root() + "/backing/slow/" + name).c_str()), 0);
    }
    why_ = passfs::MountPassFs(EMB_PASSFS, Root() + "/backing", Root() + "/share",
                               {"--delay-us", "10000"}, mount_);
    // The turns of the loop, from the start of the command on.
    turn_.setTimerType(Qt::PreciseTimer);
    turn_.setInterval(5);
    QObject::connect(&turn_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void TearDown() override {
    [[maybe_unused]] const int left = chdir(Root().c_str());  // out of the mount
    passfs::Unmount(mount_);
    EmblazerTest::TearDown();
  }
  void StartTurning() {
    last_ = Clock::now();
    turn_.start();
  }
  static QProgressDialog* Progress() {
    return qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
  }
  std::string PathText() const {
    auto* label = qobject_cast<QLabel*>(WidgetOf(plat::GetDlgItem(Dialog(), app::PastePathId)));
    return label != nullptr ? label->text().toStdString() : "<no path text>";
  }
  static std::string Cwd() {
    char here[4096];
    return getcwd(here, sizeof here) != nullptr ? here : "";
  }

  std::string why_;
  passfs::Mount mount_;
  QTimer turn_;
  Clock::time_point last_;
  Clock::duration longest_{};
};

TEST_F(SlowListingTest, StoppingTheFirstListingEndsTheDialogAsCancel) {
  if (!why_.empty()) GTEST_SKIP() << "FUSE listing test skipped: " << why_ << ".";
  Profile("forms=" + Root() + "/share/slow\n");
  SetClipboardImage(Pattern(8, 8));
  Start();
  const std::string before = Cwd();
  Then("Shift+Insert", [&] {
    StartTurning();
    Key(Main(), Qt::Key_Insert, Qt::ShiftModifier);
  });
  When(
      "the listing's progress", [] { return Progress() != nullptr && Progress()->isVisible(); },
      [&] {
        EXPECT_NE(Progress()->labelText().indexOf(QStringLiteral("share/slow")), -1)
            << Progress()->labelText().toStdString();
        // The dialog is up under it, its list still empty and its focus on a button, so that
        // a screen reader does not tell an empty list.
        ASSERT_NE(Dialog(), nullptr) << "the dialog waits unseen for its first listing";
        EXPECT_EQ(plat::testing::EntryCount(List(app::PasteListId)), 0);
        EXPECT_EQ(WidgetOf(Dialog())->focusWidget(), Button(app::PasteAllId));
        // A click is dropped while the folder is read, and so is what is no input event (a
        // screen reader's press, the window manager's close): no "select files" box, the
        // dialog stays.
        QTest::mouseClick(Button(app::PasteSelectionsId), Qt::LeftButton);  // dropped as input
        Button(app::PasteSelectionsId)->click();
        WidgetOf(Dialog())->close();
        EXPECT_NE(Dialog(), nullptr);
        EXPECT_TRUE(boxes_.empty());
        Key(Progress(), Qt::Key_Escape);
      });
  When(
      "closed", [&] { return Progress() == nullptr && NoDialog(); },
      [&] {
        turn_.stop();
        EXPECT_LT(longest_, LongestPause) << "the loop was held while the folder was read";
        EXPECT_EQ(Cwd(), before) << "a stopped listing changed the current directory";
        EXPECT_EQ(PaneText(), "\r\n");  // nothing was pasted
        EXPECT_TRUE(boxes_.empty()) << "a stopped listing is no bad path";
        EXPECT_EQ(QApplication::activeWindow(), Main()) << "the main window was left inactive";
        Exit();
      });
  EXPECT_EQ(Run(), 0);
}

TEST_F(SlowListingTest, StoppingALaterListingKeepsTheFolderShown) {
  if (!why_.empty()) GTEST_SKIP() << "FUSE listing test skipped: " << why_ << ".";
  ASSERT_EQ(symlink((Root() + "/share/slow").c_str(), Forms("SLOW").c_str()), 0);
  WriteFile(Forms("B.TBF"), forms::Form(600, 300, 8, 4));
  SetClipboardImage(Pattern(8, 8));
  Start();
  std::string shown, here;
  Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
  When("down to [SLOW], Enter", Up(app::PasteListId), [&] {
    shown = PathText();
    here = Cwd();
    QListView* list = List(app::PasteListId);
    list->setFocus();
    Key(list, Qt::Key_End);
    ASSERT_EQ(list->currentIndex().data().toString(), "[SLOW]");
    StartTurning();
    Key(list, Qt::Key_Return);  // the listing runs inside, until Escape below
    turn_.stop();
    EXPECT_LT(longest_, LongestPause) << "the loop was held while the folder was read";
  });
  When(
      "the listing's progress", [] { return Progress() != nullptr && Progress()->isVisible(); },
      [&] { Key(Progress(), Qt::Key_Escape); });
  When(
      "back in the dialog", [&] { return Progress() == nullptr && DialogUp(app::PasteListId); },
      [&] {
        EXPECT_EQ(PathText(), shown);
        EXPECT_EQ(Cwd(), here);
        QListView* list = List(app::PasteListId);
        ASSERT_EQ(plat::testing::EntryCount(list), 3);  // B.TBF, [..], [SLOW]
        EXPECT_EQ(plat::testing::EntryShown(list, 0), "B.TBF");
        QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
      });
  When("closed", Closed(), [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace uitest
