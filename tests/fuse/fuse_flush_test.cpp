// A batch on a FUSE file system: every form's flush must reach the file system before its line
// says "now has logo.", from the program's engine and from emblazer-batch. syncfs sends a FUSE
// file system nothing, so only a flush of each form gets there.
//
// passfs (tests/support) logs every request it is sent, each fsync and fdatasync among them.
// Where FUSE cannot be used (no /dev/fuse, a mount refused), one line says so and the test exits
// with 77, which ctest reports as skipped.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/slot.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

fs::path root, backing, mount, logFile;
passfs::Mount recorder;

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The paths of the files passfs was asked to flush (fsync or fdatasync), so far.
std::multiset<std::string> Flushed() {
  std::multiset<std::string> paths;
  for (const std::string& line : passfs::LogLines(logFile.string())) {
    const std::size_t space = line.find(' ');
    const std::string op = line.substr(0, space);
    if (op == "fsync" || op == "fdatasync") paths.insert(line.substr(space + 1));
  }
  return paths;
}

std::string Form(int P, int W, int H) {
  std::string bytes(std::max<std::size_t>(P + 8 + (W + 7) / 8 * H + 16, 300), '\x55');
  auto put = [&](int at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  };
  put(264, P);
  if (P == 0) return bytes;
  put(P + 4, W);
  put(P + 6, H);
  return bytes;
}

class FuseFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::truncate(logFile.c_str(), 0), 0);
    for (int i = 0; i < 12; ++i) {
      names_.push_back("F" + std::to_string(i) + ".TBF");
      WriteAll(mount / names_.back(), Form(300 + 2 * i, 40, 12));
    }
    WriteAll(mount / "NOSLOT.TBF", Form(0, 0, 0));
  }
  void TearDown() override {
    // Through the mount: behind its back, the kernel's cached names would outlive the files.
    for (const auto& entry : fs::directory_iterator(mount)) fs::remove_all(entry.path());
  }
  std::vector<std::string> names_;
};

TEST_F(FuseFlush, EngineFlushesEveryFormBeforeItsLine) {
  const fs::path saved = fs::current_path();
  fs::current_path(mount);  // the program opens forms by bare name in the listed folder
  std::vector<emb::ListEntry> entries;
  for (const std::string& name : names_) entries.push_back({name, false});
  entries.push_back({"NOSLOT.TBF", false});
  emb::LogoBitmap logo;
  logo.width = 16;
  logo.height = 4;
  logo.bytesPerRow = 2;
  logo.planes = 1;
  logo.bits.assign(8, 0x0F);
  emb::Report report;
  ASSERT_EQ(emb::BatchPaste(entries, true, logo, report), emb::BatchDone);
  const std::multiset<std::string> flushed = Flushed();
  fs::current_path(saved);

  std::string expected;
  for (const std::string& name : names_) {
    EXPECT_EQ(flushed.count("/" + name), 1u) << name;
    expected += name + std::string(15 - name.size(), ' ') + "now has logo.\r\n";
  }
  expected += "NOSLOT.TBF     has no space for a logo.\r\n";
  EXPECT_EQ(report.Text(), expected);
  EXPECT_EQ(flushed.count("/NOSLOT.TBF"), 0u);  // a form that got no logo asks for no flush
}

TEST_F(FuseFlush, ToolFlushesEveryFormBeforeItsFirstLine) {
  const fs::path picture = root / "logo.pbm";
  WriteAll(picture, std::string("P4\n16 4\n") + std::string(8, '\xF0'));
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    if (::chdir(mount.c_str()) != 0) ::_exit(127);
    std::vector<char*> args = {const_cast<char*>(EMB_BATCH_TOOL), const_cast<char*>("paste"),
                               const_cast<char*>(picture.c_str())};
    for (std::string& name : names_) args.push_back(name.data());
    args.push_back(nullptr);
    ::execv(EMB_BATCH_TOOL, args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The recorder's log as it stood when the tool's first report byte came out.
  char first = 0;
  const bool gotLine = ::read(out[0], &first, 1) == 1;
  const std::multiset<std::string> flushedBefore = Flushed();
  std::string rest(1, first);
  for (char c; ::read(out[0], &c, 1) == 1;) rest += c;
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ASSERT_TRUE(gotLine);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rest;
  for (const std::string& name : names_) {
    EXPECT_EQ(flushedBefore.count("/" + name), 1u) << name;
    EXPECT_NE(rest.find(name + std::string(15 - name.size(), ' ') + "now has logo.\n"),
              std::string::npos)
        << rest;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const emb::test::TempFolder folder("emb-fuse");
  if (!folder.Made()) return 1;
  root = folder.Root();
  backing = root / "backing";
  mount = root / "mount";
  logFile = root / "flushes.log";
  fs::create_directories(backing);
  fs::create_directories(mount);
  fs::create_directories(root / "state");
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  const std::string why = passfs::MountPassFs(EMB_PASSFS, backing.string(), mount.string(),
                                              {"--log", logFile.string()}, recorder);
  if (!why.empty()) {
    std::printf("FUSE flush test skipped: %s.\n", why.c_str());
    return 77;
  }
  const int result = RUN_ALL_TESTS();
  passfs::Unmount(recorder);
  return result;
}
