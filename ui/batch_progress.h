// A long batch's progress in the main window (a bar and its caption), the windows kept painted
// meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "ui/platform/platform.h"

namespace app {

// One batch's progress as shown: the context of ShowBatchProgress.
struct ProgressShown {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::string caption;  // the main window's own, once replaced
  bool replaced = false;
  std::size_t done = 0;
  std::chrono::steady_clock::time_point shownAt;  // of the last change
  // With `stop`, once the progress shows, the batch can be stopped. With `stopButton` too, the
  // button alone takes input, Escape presses it, and its command sets `*stop` (through
  // Globals.BatchStop); without (the main window has no such button), Escape sets `*stop`.
  std::atomic<bool>* stop = nullptr;
  plat::Hwnd stopButton = nullptr;
};

// An emb::ProgressRoutine: lets the windows paint and answer the window system, no input
// reaching any command; from half a second into the batch on, a bar in the main window's
// client area and its caption say how many of its forms are done, changing at most every
// ProgressRedraw; from then on the batch can be stopped as ProgressShown says.
void ShowBatchProgress(void* context, std::size_t done, std::size_t total);
// Takes the bar away and gives the main window its own caption back; the batch can no longer
// be stopped.
void EndBatchProgress(ProgressShown& shown);

}  // namespace app
