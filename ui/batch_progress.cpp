// The progress of a long batch, shown in the main window: a bar in its client area and its
// caption.
#include "ui/batch_progress.h"

#include <cstdio>

#include "ui/globals.h"
#include "ui/platform/platform.h"
#include "ui/resources/resources.h"

namespace app {
namespace {

void TellProgress(ProgressShown& shown, std::size_t done, std::size_t total) {
  if (!shown.replaced) shown.caption = plat::GetWindowText(Globals.MainWindow);
  char text[sizeof ProgressFormat + 40];
  std::snprintf(text, sizeof text, ProgressFormat, done, total);
  char caption[sizeof ProgressCaptionFormat + sizeof text];
  std::snprintf(caption, sizeof caption, ProgressCaptionFormat, text);
  plat::ShowProgress(Globals.MainWindow, ProgressArea, done, total, text,
                     shown.stop != nullptr ? shown.stopButton : nullptr);
  plat::SetWindowText(Globals.MainWindow, caption);
  shown.replaced = true;
  shown.done = done;
  shown.shownAt = std::chrono::steady_clock::now();
}

}  // namespace

void ShowBatchProgress(void* context, std::size_t done, std::size_t total) {
  ProgressShown& shown = *static_cast<ProgressShown*>(context);
  // A batch that ends within half a second shows no progress.
  const auto now = std::chrono::steady_clock::now();
  const bool showing = now - shown.start >= ProgressDelay;
  const bool changed =
      !shown.replaced || (done != shown.done && now - shown.shownAt >= ProgressRedraw);
  if (showing && changed && plat::IsWindow(Globals.MainWindow)) TellProgress(shown, done, total);
  const bool stoppable = shown.replaced && shown.stop != nullptr;
  if (stoppable) Globals.BatchStop = shown.stop;
  // Most of the time between calls goes to answering, so that a screen reader's questions are
  // answered as they come rather than at the next call.
  plat::PumpPaintEvents(static_cast<int>(PumpBetweenCalls.count()),
                        stoppable ? shown.stopButton : nullptr,
                        stoppable && shown.stopButton == nullptr ? shown.stop : nullptr);
}

void EndBatchProgress(ProgressShown& shown) {
  if (shown.replaced && plat::IsWindow(Globals.MainWindow)) {
    plat::EndProgress(Globals.MainWindow);
    plat::SetWindowText(Globals.MainWindow, shown.caption);
  }
  shown.replaced = false;
  Globals.BatchStop = nullptr;
}

}  // namespace app
