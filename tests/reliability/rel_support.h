// Shared pieces of the reliability tests: a scratch directory made current, files as bytes,
// the sample forms, and a trace of the engine's file calls and allocations in a clean run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fileio.h"
#include "engine/memory.h"
#include "fuzz/form_model.h"
#include "tests/support/engine_faults.h"
#include "tests/support/temp_folder.h"

namespace rel {

using emb::faults::Kind;
using emb::test::ReportLine;
using relmodel::Bytes;
namespace fs = std::filesystem;

inline Bytes ReadBytes(const std::string& name) { return forms::ReadFile(name); }
inline bool WriteBytes(const std::string& name, const Bytes& bytes) {
  return forms::WriteFile(name, bytes);
}

inline Bytes Sample(const std::string& relative) {
  return ReadBytes(std::string(EMB_SAMPLES_DIR) + "/" + relative);
}

// A black-and-white picture with a pattern that shows every misplaced bit.
inline emb::LogoBitmap Pattern(int width, int height, int planes = 1) {
  emb::LogoBitmap logo;
  logo.width = width;
  logo.height = height;
  logo.planes = planes;
  logo.bytesPerRow = (relmodel::RowBytes(width) + 1) / 2 * 2;
  logo.bits.resize(static_cast<std::size_t>(logo.bytesPerRow) * height);
  for (std::size_t i = 0; i < logo.bits.size(); ++i)
    logo.bits[i] = static_cast<unsigned char>(i * 131 + 17);
  return logo;
}

// A fresh directory, current for the test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.Root();
    fs::current_path(dir_);
    // A batch's undo journal goes into a folder of the test's own, beside the scratch one.
    state_ = dir_.string() + "-state";
    ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(state_, ignored);
    fs::current_path(saved_, ignored);
  }
  fs::path dir_;
  std::string state_;

 private:
  emb::test::TempFolder folder_{"emb-rel"};
  fs::path saved_;
};

// One engine file call as seen in a clean run: its kind, the file it was on (none for the
// flush of the whole file system), and, for a read or write, the position it names.
struct TracedCall {
  Kind kind;
  std::string file;
  off_t at = 0;
};

struct Trace {
  std::vector<TracedCall> calls;
  std::vector<std::string> takes;  // per allocation: the form open at that moment, or ""
};

namespace detail {
struct Tracer {
  Trace* trace = nullptr;
  std::map<int, std::string> names;
  std::string openName;
};
inline Tracer& tracer() {
  static Tracer t;
  return t;
}
inline int Open(const char* name) {
  int fd = emb::DefaultFiles().open(name);
  tracer().trace->calls.push_back({Kind::Open, name, 0});
  if (fd >= 0) {
    tracer().names[fd] = name;
    tracer().openName = name;
  }
  return fd;
}
inline ssize_t Read(int fd, void* b, std::size_t n, off_t offset) {
  tracer().trace->calls.push_back({Kind::Read, tracer().names[fd], offset});
  return emb::DefaultFiles().read(fd, b, n, offset);
}
inline ssize_t Write(int fd, const void* b, std::size_t n, off_t offset) {
  tracer().trace->calls.push_back({Kind::Write, tracer().names[fd], offset});
  return emb::DefaultFiles().write(fd, b, n, offset);
}
inline int Close(int fd) {
  tracer().trace->calls.push_back({Kind::Close, tracer().names[fd], 0});
  tracer().names.erase(fd);
  tracer().openName.clear();
  return emb::DefaultFiles().close(fd);
}
inline void* Take(std::size_t bytes) {
  tracer().trace->takes.push_back(tracer().openName);
  return emb::DefaultMemory().take(bytes);
}
}  // namespace detail

// Runs `operation` once with the real calls, recording each one but the flushes: those come
// from the batch's flush threads, in no fixed order, and are faulted by the form they flush.
inline Trace TraceOf(const std::function<void()>& operation) {
  Trace trace;
  detail::tracer() = {};
  detail::tracer().trace = &trace;
  emb::Files() = {detail::Open, detail::Read, detail::Write, detail::Close};
  emb::Memory() = {detail::Take, emb::DefaultMemory().give};
  operation();
  emb::RestoreDefaultSeams();
  return trace;
}

// Gives `action(kind)` to the n-th file call of any kind but the flush (counting from 1);
// others pass.
inline void FaultOverallCall(emb::faults::EngineFaults& faults, int n,
                             std::function<emb::faults::Action(Kind)> action) {
  auto count = std::make_shared<int>(0);
  for (Kind kind : {Kind::Open, Kind::Read, Kind::Write, Kind::Close})
    faults.SetPlan(kind, [=](int) { return ++*count == n ? action(kind) : emb::faults::Passes(); });
}

}  // namespace rel
