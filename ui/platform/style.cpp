// The program's style: the platform's own, with long scroll bars painted in bands.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QStyleOptionSlider>
#include <QTransform>
#include <cmath>
#include <vector>

#include "ui/platform/internal.h"

namespace plat {
namespace {

// Qt's raster engine hands a fill of more than about 96 spans (rows of a rectangle, three a row
// of a shape with smoothed edges, one a pixel of a translucent line) to a thread pool in slices
// and waits for them: each slice wakes a pool thread, which on a virtual machine costs more
// than the fill itself, a millisecond or more for one long scroll bar. A long scroll bar is
// painted in bands of 32 across its length instead, each band the whole control painted into
// a small image and copied into place, so that no fill reaches that size. (A clip would not
// do: the style sets clips of its own, which replace it.) The bands are cut in the groove
// only, never through an arrow, whose smoothed picture would blend differently at a cut; a
// slider's rounded corner cut by a band may round a pixel differently, which no eye sees.
constexpr int BandLength = 32;

// Bands copy device pixels one for one: only where the painter maps the control's pixels to
// whole device pixels, and draws plainly over what is there.
bool PlainlyMapped(const QPainter& painter) {
  const QTransform device = painter.deviceTransform();
  return painter.transform().isIdentity() && device.type() <= QTransform::TxTranslate &&
         device.dx() == std::floor(device.dx()) && device.dy() == std::floor(device.dy()) &&
         painter.opacity() == 1.0 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

class BandedStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const bool across = bar != nullptr && bar->orientation == Qt::Horizontal;
    // The control in coordinates along its length (x of a horizontal bar, y of a vertical).
    const auto along = [across](const QRect& r) {
      return across ? QRect(r.y(), r.x(), r.height(), r.width()) : r;
    };
    const QRect area = along(option->rect);
    if (control != CC_ScrollBar || bar == nullptr || area.height() <= BandLength ||
        area.width() > BandLength || !PlainlyMapped(*painter)) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    const QRect groove = along(subControlRect(control, option, SC_ScrollBarGroove, widget));
    // Cuts: the groove's ends, and every BandLength between them.
    std::vector<int> cuts = {area.top()};
    const auto cutAt = [&cuts](int cut) {
      if (cut > cuts.back()) cuts.push_back(cut);
    };
    cutAt(groove.top());
    for (int cut = groove.top() + BandLength; cut <= groove.bottom(); cut += BandLength) cutAt(cut);
    cutAt(groove.bottom() + 1);
    cutAt(area.bottom() + 1);

    QImage band;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const QRect part = along(QRect(area.left(), cuts[i], area.width(), cuts[i + 1] - cuts[i]));
      if (band.size() != part.size())
        band = QImage(part.size(), QImage::Format_ARGB32_Premultiplied);
      band.fill(Qt::transparent);
      QPainter bandPainter(&band);
      bandPainter.setRenderHints(painter->renderHints());
      bandPainter.translate(-part.topLeft());
      QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
      bandPainter.end();
      painter->drawImage(part.topLeft(), band);
    }
  }
};

}  // namespace

void UseBandedStyle() {
  // A fresh copy of the style Qt chose (or the user asked for): the proxy owns its base.
  QStyle* base = QStyleFactory::create(QApplication::style()->name());
  if (base == nullptr) return;
  QApplication::setStyle(new BandedStyle(base));
}

}  // namespace plat
