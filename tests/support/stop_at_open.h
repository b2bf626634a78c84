// Sets a batch's or an undo's stop flag at the n-th open of a form through one entry of the
// engine's file table, from whichever worker makes it. One object at a time.
#pragma once

#include <atomic>

#include "engine/fileio.h"

namespace emb::test {

class StopAtOpen {
 public:
  using OpenEntry = int (*FileMethods::*)(const char*);
  // `entry`: the paste's open (&FileMethods::open) or Undo's (&FileMethods::openNoFollow).
  StopAtOpen(std::atomic<bool>& stop, int n, OpenEntry entry = &FileMethods::open)
      : saved_(Files()) {
    State& state = Shared();
    state.stop = &stop;
    state.at = n;
    state.opens = 0;
    state.saved = saved_;
    state.entry = entry;
    Files().*entry = Open;
  }
  ~StopAtOpen() { Files() = saved_; }
  StopAtOpen(const StopAtOpen&) = delete;
  StopAtOpen& operator=(const StopAtOpen&) = delete;

 private:
  struct State {
    std::atomic<bool>* stop = nullptr;
    int at = 0;
    std::atomic<int> opens{0};
    FileMethods saved;
    OpenEntry entry = &FileMethods::open;
  };
  static State& Shared() {
    static State state;
    return state;
  }
  static int Open(const char* name) {
    State& state = Shared();
    if (++state.opens == state.at) state.stop->store(true);
    return (state.saved.*state.entry)(name);
  }
  FileMethods saved_;
};

}  // namespace emb::test
