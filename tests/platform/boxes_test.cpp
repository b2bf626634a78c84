// Message boxes and the clipboard.
#include <QAbstractButton>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>

#include "fixture.h"

namespace plat::test {
namespace {

using BoxTest = LayerTest;

struct BoxSeen {
  std::string text;
  unsigned style = 99;
  Hwnd owner = nullptr;
  QWidget* parent = nullptr;
  QMessageBox::Icon icon = QMessageBox::Warning;
  int buttons = 0;
  QString title = "unset";
  bool modal = false;
};

// Records the box, then closes it with a real Enter.
BoxSeen& ObserveAndPressEnter() {
  static BoxSeen seen;
  seen = BoxSeen{};
  testing::SetMessageBoxObserver([](QMessageBox* box, std::string_view text, unsigned style, Hwnd owner) {
    seen = {std::string(text), style, owner, box->parentWidget(), box->icon(),
            int(box->buttons().size()), box->windowTitle(),
            box->windowModality() == Qt::ApplicationModal};
    QTest::keyClick(box, Qt::Key_Return);
  });
  return seen;
}

TEST_F(BoxTest, ABoxShowsItsTextWithOkAloneAndTheIconAsked) {
  Hwnd window = MakeMain();
  BoxSeen& seen = ObserveAndPressEnter();
  EXPECT_EQ(MessageBox(window, "No filename specified.", MbIconQuestion), IdOk);
  EXPECT_EQ(seen.text, "No filename specified.");
  EXPECT_EQ(seen.style, unsigned(MbIconQuestion));
  EXPECT_EQ(seen.owner, window);
  EXPECT_EQ(seen.parent, testing::WidgetOf(window));
  EXPECT_EQ(seen.icon, QMessageBox::Question);
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_TRUE(seen.title.isEmpty());
  EXPECT_TRUE(seen.modal);

  EXPECT_EQ(MessageBox(window, "caf\xE9 <b>not bold</b>", MbOk), IdOk);
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.text, "caf\xE9 <b>not bold</b>");
}

TEST_F(BoxTest, ABoxOnADesktopHasTheProductsTitleAndAPlainOk) {
  Hwnd window = MakeMain();
  SetDisplayName("Tabulon Emblazer");
  bool plainOk = false;
  Qt::WindowFlags flags;
  QString title;
  testing::SetMessageBoxObserver([&](QMessageBox* box, std::string_view, unsigned, Hwnd) {
    plainOk = box->button(QMessageBox::Ok)->icon().isNull();
    flags = box->windowFlags();
    title = box->windowTitle();
    QTest::keyClick(box, Qt::Key_Return);
  });
  MessageBox(window, "Command not implemented", MbOk);
  SetDisplayName("");
  EXPECT_TRUE(plainOk);
  EXPECT_EQ(title, QString("Tabulon Emblazer"));
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

TEST_F(BoxTest, ADeadOwnerGivesWayToTheActiveWindow) {
  Hwnd window = MakeMain();
  Hwnd gone = CreateWindow("TestMain", "", 0, UseDefault, UseDefault, 100, 100, nullptr, 0);
  DestroyWindow(gone);
  BoxSeen& seen = ObserveAndPressEnter();
  EXPECT_EQ(MessageBox(gone, "text", MbOk), IdOk);
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_EQ(seen.parent, testing::WidgetOf(window));
}

TEST_F(BoxTest, ABoxOwnedByADialogSitsOnIt) {
  MakeMain();
  BoxSeen& seen = ObserveAndPressEnter();
  RunDialog("SINGLEDLG", [&](Hwnd dialog) {
    MessageBox(dialog, "Please select file(s) in which to paste picture", MbOk);
    EXPECT_EQ(seen.parent, testing::WidgetOf(dialog));
    EXPECT_TRUE(IsWindow(dialog));  // the box's Enter did not reach the dialog
    EXPECT_TRUE(DialogCommands().empty());
    EndDialog(dialog, 0);
  });
}

// ---- Clipboard ------------------------------------------------------------------------------
using ClipboardTest = LayerTest;

TEST_F(ClipboardTest, APictureIsTakenAsALogoAndTextIsNoPicture) {
  QImage picture(20, 3, QImage::Format_RGB32);
  picture.fill(Qt::white);
  picture.setPixel(0, 0, qRgb(0, 0, 0));
  QGuiApplication::clipboard()->setImage(picture);

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(ClipboardHasBitmap());
  emb::LogoBitmap logo;
  ASSERT_TRUE(ClipboardTakeLogo(logo));
  CloseClipboard();
  EXPECT_EQ(logo.width, 20);
  EXPECT_EQ(logo.height, 3);
  EXPECT_EQ(logo.planes, 1);
  EXPECT_EQ(logo.bytesPerRow, 4);
  ASSERT_EQ(logo.bits.size(), 12u);
  EXPECT_EQ(logo.bits[0], 0x7F);  // the black pixel, leftmost

  QGuiApplication::clipboard()->setText("only text");
  EXPECT_FALSE(ClipboardHasBitmap());
  emb::LogoBitmap none;
  EXPECT_FALSE(ClipboardTakeLogo(none));
  EXPECT_EQ(none.width, 0);
}

TEST_F(ClipboardTest, ABusyClipboardCannotBeOpened) {
  testing::SetClipboardBusy(true);
  EXPECT_FALSE(OpenClipboard(nullptr));
  testing::SetClipboardBusy(false);
  EXPECT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

TEST(WaitCursor, BeginAndEndPairUp) {
  BeginWaitCursor();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EndWaitCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace plat::test
