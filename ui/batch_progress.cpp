// The progress of a long batch, shown in the main window's caption.
#include "ui/batch_progress.h"

#include <cstdio>

#include "ui/globals.h"
#include "ui/platform/platform.h"
#include "ui/resources/resources.h"

namespace app {

void ShowBatchProgress(void* context, std::size_t done, std::size_t total) {
  ProgressShown& shown = *static_cast<ProgressShown*>(context);
  // A batch that ends within half a second never changes the caption.
  const bool showing = std::chrono::steady_clock::now() - shown.start >= ProgressDelay;
  if (showing && (!shown.replaced || done != shown.done) && plat::IsWindow(Globals.MainWindow)) {
    if (!shown.replaced) shown.caption = plat::GetWindowText(Globals.MainWindow);
    char text[sizeof ProgressCaptionFormat + 48];
    std::snprintf(text, sizeof text, ProgressCaptionFormat, done, total);
    plat::SetWindowText(Globals.MainWindow, text);
    shown.replaced = true;
    shown.done = done;
  }
  plat::PumpPaintEvents();
}

void EndBatchProgress(ProgressShown& shown) {
  if (shown.replaced && plat::IsWindow(Globals.MainWindow))
    plat::SetWindowText(Globals.MainWindow, shown.caption);
  shown.replaced = false;
}

}  // namespace app
