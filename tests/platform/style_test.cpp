// The program's style paints long scroll bars in bands: each must look as the style it wraps
// paints it whole, at either end, in the middle, pressed and disabled. The slider's rounded
// corners may round a few pixels differently where a band starts; a band missing, misplaced
// or blended twice changes many pixels.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace plat::test {
namespace {

QImage Painted(const QStyle& style, const QScrollBar& bar, int value, bool pressed) {
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar.orientation();
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.sliderPosition = option.sliderValue = value;
  option.pageStep = bar.pageStep();
  option.singleStep = 1;
  if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  if (pressed) {
    option.activeSubControls = QStyle::SC_ScrollBarSlider;
    option.state |= QStyle::State_Sunken;
  }
  QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  style.drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
  return image;
}

// The pixels of two pictures of one size that differ by more than `levels` in a channel, and
// the count of those that differ at all.
struct Difference {
  int large = 0;
  int any = 0;
};
Difference Compare(const QImage& a, const QImage& b, int levels) {
  Difference d;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      int largest = 0;
      for (int channel :
           {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
        largest = std::max(largest, std::abs(channel));
      d.any += largest > 0;
      d.large += largest > levels;
    }
  }
  return d;
}

TEST(StyleTest, LongScrollBarsPaintedInBandsLookAsTheStylePaintsThemWhole) {
  const auto* program = qobject_cast<const QProxyStyle*>(QApplication::style());
  ASSERT_NE(program, nullptr) << "the program's style is not in place";
  const QStyle* whole = program->baseStyle();
  struct Case {
    Qt::Orientation orientation;
    QSize size;  // long; with a band's length ending inside its last arrow; within one band
  };
  for (const Case& c : {Case{Qt::Vertical, {17, 701}}, Case{Qt::Horizontal, {1203, 17}},
                        Case{Qt::Vertical, {17, 650}}, Case{Qt::Horizontal, {40, 16}}}) {
    QScrollBar bar(c.orientation);
    bar.resize(c.size);
    bar.setRange(0, 10000);
    bar.setPageStep(40);
    for (bool enabled : {true, false}) {
      bar.setEnabled(enabled);
      for (int value : {0, 5000, 10000}) {
        for (bool pressed : {false, true}) {
          const QImage banded = Painted(*program, bar, value, pressed);
          const QImage painted = Painted(*whole, bar, value, pressed);
          ASSERT_EQ(banded.size(), painted.size());
          const Difference d = Compare(banded, painted, 24);
          EXPECT_TRUE(d.large == 0 && d.any <= 4)
              << d.any << " pixels differ, " << d.large << " by much, in " << c.size.width() << "x"
              << c.size.height() << " at " << value << (pressed ? ", pressed" : "")
              << (enabled ? "" : ", disabled");
        }
      }
    }
  }
}

}  // namespace
}  // namespace plat::test
