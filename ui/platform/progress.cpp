// A bar in a main window's client area telling how far a long task is: drawn over the report
// pane and any drawing, found by a screen reader as a progress bar whose value it is told. The
// focus goes to the bar, or to the task's stop button, as the bar first shows, so that a reader
// says what has appeared; it goes back when the bar goes.
#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <climits>

#include "ui/platform/internal.h"

namespace plat {
namespace {

// Shows the text it is given as it is (QProgressBar's own would read placeholders in it).
class ProgressBar : public QProgressBar {
 public:
  explicit ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setObjectName(ProgressName);
    ExposeProgress(this);
  }
  QString text() const override { return text_; }
  // A reader asks for the name as it reads the bar; no change of it is told, or a reader with
  // the focus on the bar would say every one.
  void SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
  }

  // As it first shows: the stop button, when the task has one, takes the focus, described by
  // the bar's text; else the bar does, when its window is the active one.
  void TakeFocus(QWidget* stop) {
    returnTo_ = QApplication::focusWidget();
    if (stop != nullptr) {
      stop->setAccessibleDescription(text_);
      described_ = stop;
      stop->setFocus(Qt::OtherFocusReason);
    } else if (window()->isActiveWindow()) {
      setFocus(Qt::OtherFocusReason);
    }
  }
  void GiveFocusBack() {
    if (described_) described_->setAccessibleDescription(QString());
    const bool hadIt = hasFocus() || (described_ && described_->hasFocus());
    if (hadIt && returnTo_) returnTo_->setFocus(Qt::OtherFocusReason);
  }

 private:
  QString text_;
  QPointer<QWidget> returnTo_;   // where the focus was as the bar first showed
  QPointer<QWidget> described_;  // the stop button
};

ProgressBar* ProgressOf(QWidget* client) {
  // Found by its name: any other QProgressBar would pass for one of ours by type.
  return static_cast<ProgressBar*>(
      client->findChild<QProgressBar*>(ProgressName, Qt::FindDirectChildrenOnly));
}

}  // namespace

void ShowProgress(Hwnd handle, Rect area, std::size_t done, std::size_t total,
                  std::string_view text, Hwnd stopButton) {
  Window* window = LiveWindow(handle);
  if (window == nullptr || window->kind != WindowKind::Main || !window->client) return;
  QWidget* client = window->client;
  ProgressBar* bar = ProgressOf(client);
  const bool first = bar == nullptr;
  if (first) bar = new ProgressBar(client);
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
  if (first) {
    const Window* stop = LiveWindow(stopButton);
    bar->TakeFocus(stop != nullptr && stop->control == ControlType::Button ? stop->widget.data()
                                                                           : nullptr);
  }
}

void EndProgress(Hwnd handle) {
  Window* window = LiveWindow(handle);
  if (window == nullptr || !window->client) return;
  ProgressBar* bar = ProgressOf(window->client);
  if (bar == nullptr) return;
  bar->GiveFocusBack();
  // Not in one of its own handlers: it can go at once, and what lies beneath repaints.
  delete bar;
}

}  // namespace plat
