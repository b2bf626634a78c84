// Message boxes and the clipboard.
#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeData>

#include "fixture.h"

namespace plat::test {
namespace {

using BoxTest = LayerTest;

// Where a test reads style, icon, buttons, title or modal, it expects something other than the
// default set here, so a box that missed the observer fails those checks instead of passing by
// chance.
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
  // Static because the observer lambda captures nothing and still writes here after this function
  // has returned. The caller's reference names this same object, so a second box overwrites what
  // the first one left.
  static BoxSeen seen;
  seen = BoxSeen{};
  testing::SetMessageBoxObserver(
      [](QMessageBox* box, std::string_view text, unsigned style, Hwnd owner) {
        // Copied before the key is sent: the text arrives as a view, and the box is about to
        // close.
        seen = {std::string(text),
                style,
                owner,
                box->parentWidget(),
                box->icon(),
                int(box->buttons().size()),
                box->windowTitle(),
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

  // The space after \xE9 matters, since a hex escape swallows any hex digits that follow it. The
  // second box reuses `seen`, so these checks see its values and not the question box's.
  EXPECT_EQ(MessageBox(window, "caf\xE9 <b>not bold</b>", MbOk), IdOk);
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.text, "caf\xE9 <b>not bold</b>");
}

TEST_F(BoxTest, ABoxOnADesktopHasTheProductsTitleAndAPlainOk) {
  Hwnd window = MakeMain();
  // The display name outlives the test and TearDown does not reset it. It goes back to empty after
  // the box, because the test above expects a box with an empty title.
  SetDisplayName("Tabulon Emblazer");
  bool plainOk = false;
  Qt::WindowFlags flags;
  QString title;
  // Capturing locals by reference works because the box opens and closes inside the MessageBox
  // call below. TearDown later removes the observer.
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
  // Created and destroyed at once to get a handle that was valid but is now dead, which is a
  // different case from a null owner. The observer is expected to see null, not the dead handle.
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
    // SINGLEDLG has no default button, so an Enter that leaked from the box to its list would show
    // up here as an IdOk command.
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
  // Rows are padded to an even number of bytes: 20 pixels need 3 bytes, which becomes 4, and 3
  // rows make the 12 bytes checked next.
  EXPECT_EQ(logo.bytesPerRow, 4);
  ASSERT_EQ(logo.bits.size(), 12u);
  // The highest bit is the leftmost pixel and a set bit is white, so one black pixel followed by
  // seven white ones is 0111 1111.
  EXPECT_EQ(logo.bits[0], 0x7F);  // the black pixel, leftmost

  QGuiApplication::clipboard()->setText("only text");
  EXPECT_FALSE(ClipboardHasBitmap());
  emb::LogoBitmap none;
  EXPECT_FALSE(ClipboardTakeLogo(none));
  EXPECT_EQ(none.width, 0);
}

// Programs that offer no image/png: the first offered type a reader decodes is taken, in the
// order offered; a type nothing reads is no picture.
TEST_F(ClipboardTest, TheFirstOfferedPictureTypeThatDecodesIsTaken) {
  QImage mono(3, 2, QImage::Format_Mono);  // index 0 black
  mono.setColor(0, qRgb(0, 0, 0));
  mono.setColor(1, qRgb(255, 255, 255));
  mono.fill(1);
  mono.setPixel(0, 0, 0);
  mono.setPixel(2, 1, 0);
  QByteArray tiff;
  QBuffer buffer(&tiff);
  buffer.open(QIODevice::WriteOnly);
  // Must run before the table below, which copies `tiff` as it is at that moment.
  ASSERT_TRUE(QImageWriter(&buffer, "tiff").write(mono)) << "qt6-image-formats-plugins missing";
  // In plain PBM a 1 is black, so the rows 100 and 001 draw the same picture as `mono`.
  const QByteArray packed = "P1\n3 2\n100\n001\n";  // no separators, as pnmtoplainpnm writes
  // The sample 128 of 255 is neither black nor white, so one plane cannot hold this picture and
  // three are expected.
  const QByteArray grey = "P2 3 2 255 0 255 255 255 128 0";

  using Offer = std::vector<std::pair<const char*, QByteArray>>;
  struct Case {
    const char* what;
    Offer offer;
    // Can be true while `planes` is 0: a damaged PNG is offered by its type, and the failure shows
    // when it is decoded.
    bool offered;  // Paste and View enabled
    int planes;    // of the picture taken; 0 when none is taken
  } cases[] = {
      {"PBM only", {{"image/x-portable-bitmap", packed}}, true, 1},
      {"TIFF only", {{"image/tiff", tiff}}, true, 1},
      {"a damaged PNG, then PBM",
       {{"image/png", "not a png"}, {"image/x-portable-bitmap", packed}},
       true,
       1},
      {"grey PGM", {{"image/x-portable-graymap", grey}}, true, 3},
      {"a damaged PNG only", {{"image/png", "not a png"}}, true, 0},
      {"a type no reader takes", {{"image/x-unheard-of", packed}, {"text/plain", "x"}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The clipboard takes ownership in setMimeData, so each case needs a fresh object and nothing
    // is deleted here.
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : c.offer) data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(ClipboardHasBitmap(), c.offered);
    emb::LogoBitmap logo;
    ASSERT_EQ(ClipboardTakeLogo(logo), c.planes != 0);
    if (c.planes == 0) continue;
    EXPECT_EQ(logo.planes, c.planes);
    EXPECT_EQ(logo.width, 3);
    EXPECT_EQ(logo.height, 2);
    if (c.planes == 1) {
      // Row 0 is black, white, white, so its bits are 011 and the byte is 0x60. Row 1 is white,
      // white, black, giving 110 and 0xC0. Unused bits are 0, and a zero byte pads each row to
      // two.
      EXPECT_EQ(logo.bits, (std::vector<unsigned char>{0x60, 0, 0xC0, 0}));
    }
  }
}

TEST_F(ClipboardTest, ABusyClipboardCannotBeOpened) {
  // A refused open takes no CloseClipboard. Once the flag is cleared, the same call succeeds and
  // has to be closed.
  testing::SetClipboardBusy(true);
  EXPECT_FALSE(OpenClipboard(nullptr));
  testing::SetClipboardBusy(false);
  EXPECT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

TEST(WaitCursor, BeginAndEndPairUp) {
  BeginWaitCursor();
  // An assertion, not an expectation, because the next line dereferences the cursor. Qt stacks
  // override cursors, so null after one End shows that Begin pushed a single one.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EndWaitCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace plat::test
