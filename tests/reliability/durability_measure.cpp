// Measures what making a batch's writes durable costs, through BatchPaste itself: 10,000
// forms with no flush at all, with fsync or fdatasync before every close, with the engine's one
// syncfs after the walk, and with the engine's fallback after a failed syncfs (an fsync of each
// form alone), once after a real syncfs and once without it. Run by hand, not a test:
//   durability_measure [DIRECTORY] [FORMS] [ROUNDS]
// DIRECTORY must be on the disk to be judged (a tmpfs measures nothing); by default a folder
// under /var/tmp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/fileio.h"
#include "fuzz/form_model.h"

namespace {

int (*realClose)(int) = nullptr;
int FsyncThenClose(int fd) {
  int synced = ::fsync(fd);
  int closed = realClose(fd);
  return synced == 0 ? closed : -1;
}
int DatasyncThenClose(int fd) {
  int synced = ::fdatasync(fd);
  int closed = realClose(fd);
  return synced == 0 ? closed : -1;
}
int NoFlush() { return 0; }
// The whole file system flushed, but reported as failed: the engine then flushes each form.
int SyncedButFailed() { return emb::SyncCurrentFileSystem(), -1; }
int Failed() { return -1; }

void WriteForm(const std::string& name, const relmodel::Bytes& bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(name.c_str());
    std::exit(2);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/var/tmp/emblazer-durability");
  int forms = argc > 2 ? std::atoi(argv[2]) : 10000;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  fs::create_directories(dir);
  fs::current_path(dir);

  // Forms like the sample letter: 4096 bytes, a 14 x 48 area at 1032.
  const relmodel::Bytes form = forms::Form(4096, 1024, 112, 48);
  emb::LogoBitmap logo;
  logo.width = 96;
  logo.height = 40;
  logo.planes = 1;
  logo.bytesPerRow = 12;
  logo.bits.assign(12 * 40, 0x5A);
  std::vector<emb::ListEntry> entries;
  char name[32];
  for (int i = 0; i < forms; ++i) {
    std::snprintf(name, sizeof name, "F%05d.TBF", i);
    entries.push_back({name, false});
  }

  struct Mode {
    const char* what;
    int (*close)(int);  // nullptr: the engine's
    int (*flushAll)();
  } modes[] = {
      {"no flush", nullptr, NoFlush},
      {"fsync before every close", FsyncThenClose, NoFlush},
      {"fdatasync before every close", DatasyncThenClose, NoFlush},
      {"one syncfs after the walk", nullptr, emb::SyncCurrentFileSystem},
      {"syncfs, then fsync each form", nullptr, SyncedButFailed},
      {"fsync each form after the walk", nullptr, Failed},
  };
  std::printf("%d forms in %s, median of %d rounds\n", forms, dir.c_str(), rounds);
  for (const Mode& mode : modes) {
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
      for (const auto& e : entries) WriteForm(e.text, form);
      ::sync();  // start from a clean page cache: only the batch's own writes are pending
      emb::Files() = emb::DefaultFiles();
      realClose = emb::Files().close;
      if (mode.close) emb::Files().close = mode.close;
      emb::Files().flushAll = mode.flushAll;
      auto start = std::chrono::steady_clock::now();
      emb::Report report;
      emb::BatchPaste(entries, true, logo, report);
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      emb::Files() = emb::DefaultFiles();
      std::string_view text = report.Text();
      if (std::count(text.begin(), text.end(), '\n') != forms || text.find("error") != text.npos) {
        std::fprintf(stderr, "%s: the report is not %d good lines\n", mode.what, forms);
        return 1;
      }
    }
    std::sort(seconds.begin(), seconds.end());
    double median = seconds[seconds.size() / 2];
    std::printf("  %-32s %8.3f s  %8.1f us per form\n", mode.what, median, median * 1e6 / forms);
  }
  for (const auto& e : entries) ::unlink(e.text.c_str());
  return 0;
}
