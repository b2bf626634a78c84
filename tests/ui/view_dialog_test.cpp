// The view command: a form without a logo area reported in the pane, the preview read back from
// the window against the fitted image (even and odd row bytes, clipped and padded), Cancel after
// a selection, no file chosen, a colour picture, and a picture gone by the time the dialog ends.
#include <QMessageBox>

#include "harness.h"
#include "tests/support/fit_reference.h"
#include "ui/globals.h"
#include "picture/picture.h"
#include "ui/platform/testing.h"

namespace uitest {
namespace {

using plat::testing::WidgetOf;

constexpr int ListId = app::ViewListId;

struct Slot {
  const char* name;
  int W, H;
};
constexpr Slot Slots[] = {
    {"CLIP.TBF", 16, 8},   // B = 2, smaller than the picture: clipped both ways
    {"WIDE.TBF", 64, 32},  // B = 8, larger: padded with white
    {"ODD.TBF", 24, 12},   // B = 3: drawn 16 pixels wide
};

class ViewTest : public EmblazerTest {
 protected:
  void SetUp() override {
    EmblazerTest::SetUp();
    for (const Slot& s : Slots) WriteFile(Forms(s.name), forms::Form(1000, 300, s.W, s.H));
    WriteFile(Forms("NOLOGO.TBF"), forms::Form(500, 0, 0, 0));
    for (const char* name : {"CLIP.TBF", "WIDE.TBF", "ODD.TBF", "NOLOGO.TBF"})
      before_.push_back(ReadFile(Forms(name)));
  }
  void ExpectFormsUnchanged() {
    int i = 0;
    for (const char* name : {"CLIP.TBF", "WIDE.TBF", "ODD.TBF", "NOLOGO.TBF"}) {
      EXPECT_EQ(ReadFile(Forms(name)), before_[i++]) << name << " was written by a view";
    }
  }
  QImage Window() const { return Client()->grab().toImage(); }
  QRgb Background() const { return Window().pixel(Client()->width() - 2, Client()->height() - 2); }

  // Compares the window at (20, 20) with the picture fitted to a W x H area by the independent
  // statement of the fitting rule, not by the engine.
  void ExpectPreview(const QImage& picture, int W, int H) {
    const int B = emb::test::PackedRowBytes(W);
    const Bytes fitted = emb::test::ReferenceFit(B, H, pic::LogoFromImage(picture)).image;
    const int width = B % 2 == 0 ? B * 8 : (B - 1) * 8;
    const QImage shown = Window();
    const QRgb background = Background();
    int wrong = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool white = fitted[static_cast<std::size_t>(y) * B + x / 8] & (0x80 >> (x % 8));
        const QRgb want = white ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        if (shown.pixel(20 + x, 20 + y) != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " of the " << W << " x " << H << " preview";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // Exactly that size: the window's background all round it.
    for (int y = 0; y < H; ++y) {
      EXPECT_EQ(shown.pixel(19, 20 + y), background);
      EXPECT_EQ(shown.pixel(20 + width, 20 + y), background) << "wider than " << width;
    }
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(shown.pixel(20 + x, 19), background);
      EXPECT_EQ(shown.pixel(20 + x, 20 + H), background) << "taller than " << H;
    }
  }
  void ExpectNoPreview() {
    const QImage shown = Window();
    const QRgb background = Background();
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 80; ++x) {
        if (shown.pixel(20 + x, 20 + y) != background) {
          ADD_FAILURE() << "something was drawn at " << 20 + x << "," << 20 + y;
          return;
        }
      }
    }
  }
  void OpenView() {
    Then("Ctrl+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ControlModifier); });
  }
  void ViewForm(const std::string& name) {
    OpenView();
    When("choose a form", Up(ListId), [this, name] {
      ClickEntry(List(ListId), name);
      Key(WidgetOf(Dialog()), Qt::Key_Return);  // View Selection, the default button
    });
  }

  std::vector<Bytes> before_;
  const QImage picture_ = Pattern(40, 20);
};

TEST_F(ViewTest, FormWithoutLogoAreaIsReportedInThePane) {
  SetClipboardImage(picture_);
  Start();
  Then("help first", [&] {
    Key(Main(), Qt::Key_F, Qt::AltModifier);
    Key(QApplication::activePopupWidget(), Qt::Key_H);
    ASSERT_NE(app::Globals.ReportPane, nullptr);
  });
  ViewForm("NOLOGO.TBF");
  When("the report", Closed(), [&] {
    EXPECT_EQ(PaneText(), "NOLOGO.TBF     has no space for a logo.\r\n");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
  ExpectFormsUnchanged();
}

TEST_F(ViewTest, PreviewIsTheFittedImageAtTwentyTwenty) {
  SetClipboardImage(picture_);
  Start();
  for (const Slot& slot : Slots) {
    ViewForm(slot.name);
    When("the preview", Closed(), [&, slot] {
      SCOPED_TRACE(slot.name);
      ExpectPreview(picture_, slot.W, slot.H);
      EXPECT_EQ(app::Globals.ReportPane, nullptr);
      EXPECT_TRUE(app::Globals.ClipboardLogo.bits.empty()) << "the picture outlived the command";
    });
  }
  Then("exit", [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text;
  ExpectFormsUnchanged();
}

TEST_F(ViewTest, CancelAfterASelectionStillPreviews) {
  SetClipboardImage(picture_);
  Start();
  OpenView();
  When("select, then Cancel", Up(ListId), [&] {
    ClickEntry(List(ListId), "CLIP.TBF");
    Key(WidgetOf(Dialog()), Qt::Key_Escape);
  });
  When("the preview", Closed(), [&] {
    ExpectPreview(picture_, 16, 8);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
}

// A view that draws nothing (Cancel with nothing chosen, a form without a logo area) leaves
// no earlier preview on screen to be taken for its own.
TEST_F(ViewTest, AViewThatDrawsNothingLeavesNoEarlierPreview) {
  SetClipboardImage(picture_);
  Start();
  ViewForm("CLIP.TBF");
  When("the preview", Closed(), [&] { ExpectPreview(picture_, 16, 8); });
  OpenView();
  When("Cancel with nothing chosen", Up(ListId), [&] { Key(WidgetOf(Dialog()), Qt::Key_Escape); });
  When("no preview", Closed(), [&] { ExpectNoPreview(); });
  Then("exit", [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
}

TEST_F(ViewTest, ViewSelectionWithoutAFileAsksForOne) {
  SetClipboardImage(picture_);
  Start();
  OpenView();
  When("View Selection with nothing chosen", Up(ListId), [&] {
    Key(WidgetOf(Dialog()), Qt::Key_Return);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "No filename specified.");
    EXPECT_EQ(boxes_[0].style, plat::MbIconQuestion);
    EXPECT_EQ(boxes_[0].owner, Dialog());
    ClickEntry(List(ListId), "CLIP.TBF");
    ClickEntry(List(ListId), "[..]");  // entering a directory forgets the chosen file
    Key(WidgetOf(Dialog()), Qt::Key_Return);
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(DialogUp(ListId));
    Key(WidgetOf(Dialog()), Qt::Key_Escape);
  });
  When("nothing drawn", Closed(), [&] {
    ExpectNoPreview();
    EXPECT_EQ(app::Globals.ReportPane, nullptr);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
}

TEST_F(ViewTest, ColourPictureOrVanishedPictureDrawsNothing) {
  SetClipboardImage(Colour(40, 20));
  Start();
  const plat::Hwnd main = app::Globals.MainWindow;
  ViewForm("CLIP.TBF");
  When("a colour picture", Closed(), [&] {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Logo must be black and white only");
    EXPECT_EQ(boxes_[0].owner, main);
    ExpectNoPreview();
    SetClipboardImage(picture_);
  });
  OpenView();
  When("the picture goes while the dialog is up", Up(ListId), [&] {
    ClickEntry(List(ListId), "CLIP.TBF");
    SetClipboardText("the picture is gone");
    Key(WidgetOf(Dialog()), Qt::Key_Return);
  });
  When("nothing happens", Closed(), [&] {
    ExpectNoPreview();
    EXPECT_EQ(app::Globals.ReportPane, nullptr);
    EXPECT_EQ(boxes_.size(), 1u);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ExpectFormsUnchanged();
}

// Under Wayland the clipboard looks empty while the program has not got the keyboard back from
// the closing dialog: the picture there when View was chosen is drawn, and without one at that
// moment nothing is.
TEST_F(ViewTest, ThePictureOfTheCommandsStartIsUsedWhileTheClipboardIsWithheld) {
  SetClipboardImage(picture_);
  Start();
  OpenView();
  When("the clipboard is withheld as the dialog closes", Up(ListId), [&] {
    ClickEntry(List(ListId), "CLIP.TBF");
    plat::testing::SetClipboardWithheld(true);
    Key(WidgetOf(Dialog()), Qt::Key_Return);
  });
  When("the preview", Closed(), [&] {
    ExpectPreview(picture_, 16, 8);
    EXPECT_TRUE(app::Globals.ClipboardLogo.bits.empty()) << "the picture outlived the command";
    plat::testing::SetClipboardWithheld(false);
    SetClipboardText("no picture");
  });
  OpenView();
  When("withheld again, no picture at the start", Up(ListId), [&] {
    ClickEntry(List(ListId), "CLIP.TBF");
    SetClipboardImage(picture_);  // not seen: the clipboard is withheld from here on
    plat::testing::SetClipboardWithheld(true);
    Key(WidgetOf(Dialog()), Qt::Key_Return);
  });
  When("nothing drawn", Closed(), [&] {
    ExpectNoPreview();
    EXPECT_TRUE(boxes_.empty());
    plat::testing::SetClipboardWithheld(false);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ExpectFormsUnchanged();
}

}  // namespace
}  // namespace uitest
