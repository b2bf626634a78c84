// A bar in a main window's client area telling how far a long task is: drawn over the report
// pane and any drawing, found by a screen reader as a progress bar whose value it is told.
#include <QProgressBar>
#include <algorithm>
#include <climits>

#include "ui/platform/internal.h"

namespace plat {
namespace {

const QString ProgressName = QStringLiteral("plat-progress");

// Shows the text it is given as it is (QProgressBar's own would read placeholders in it).
class ProgressBar : public QProgressBar {
 public:
  explicit ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setObjectName(ProgressName);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
  }
  QString text() const override { return text_; }
  void SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    update();
  }

 private:
  QString text_;
};

ProgressBar* ProgressOf(QWidget* client) {
  // Found by its name: any other QProgressBar would pass for one of ours by type.
  return static_cast<ProgressBar*>(
      client->findChild<QProgressBar*>(ProgressName, Qt::FindDirectChildrenOnly));
}

}  // namespace

void ShowProgress(Hwnd handle, Rect area, std::size_t done, std::size_t total,
                  std::string_view text) {
  Window* window = LiveWindow(handle);
  if (window == nullptr || window->kind != WindowKind::Main || !window->client) return;
  QWidget* client = window->client;
  ProgressBar* bar = ProgressOf(client);
  if (bar == nullptr) bar = new ProgressBar(client);
  const int baseX = AverageCharWidth(client->font());
  const int baseY = QFontMetrics(client->font()).height();
  bar->setGeometry(
      DialogUnitsToPixels(area.left, baseX, 4), DialogUnitsToPixels(area.top, baseY, 8),
      DialogUnitsToPixels(area.width(), baseX, 4), DialogUnitsToPixels(area.height(), baseY, 8));
  // The bar counts in int; a total beyond that is scaled down (and none at all is no busy bar).
  const int range = static_cast<int>(std::clamp<std::size_t>(total, 1, INT_MAX));
  const int value = total <= INT_MAX ? static_cast<int>(std::min(done, total))
                                     : static_cast<int>(static_cast<double>(done) / total * range);
  bar->SetText(Decode(text));
  bar->setRange(0, range);
  bar->raise();  // over a pane made after it
  bar->show();
  bar->setValue(value);  // a shown bar tells a reader of each change of its value
}

void EndProgress(Hwnd handle) {
  Window* window = LiveWindow(handle);
  if (window == nullptr || !window->client) return;
  // Not in one of its own handlers: it can go at once, and what lies beneath repaints.
  delete ProgressOf(window->client);
}

}  // namespace plat
