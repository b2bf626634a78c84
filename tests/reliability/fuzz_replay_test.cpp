// The fuzz targets' seed corpora and every input a fuzzer has found fault with, replayed
// through the same checks in the ordinary (and the sanitizer) build.
#include <QImageReader>

#include "fuzz/form_check.h"
#include "tests/reliability/rel_support.h"

namespace rel {
namespace {

using Check = std::string (*)(const std::uint8_t*, std::size_t);

// Every file of fuzz/corpus/KIND and fuzz/regressions/KIND; returns how many were run.
int Replay(const std::string& kind, Check check) {
  int runs = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    fs::path dir = fs::path(EMB_FUZZ_DIR) / folder / kind;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      Bytes input = ReadBytes(entry.path().string());
      EXPECT_EQ(check(input.data(), input.size()), "") << entry.path();
      ++runs;
    }
  }
  return runs;
}

class FuzzReplay : public ScratchTest {};

TEST_F(FuzzReplay, FormInputs) { EXPECT_GT(Replay("form", relfuzz::CheckForm), 50); }

TEST_F(FuzzReplay, PictureInputs) {
  QImageReader::setAllocationLimit(32);
  EXPECT_GT(Replay("picture", relfuzz::CheckPicture), 10);
}

TEST_F(FuzzReplay, ProfileInputs) { EXPECT_GT(Replay("profile", relfuzz::CheckProfile), 5); }

TEST_F(FuzzReplay, EntryInputs) { EXPECT_GT(Replay("entry", relfuzz::CheckEntry), 5); }

TEST_F(FuzzReplay, DosPathInputs) { EXPECT_GT(Replay("dospath", relfuzz::CheckDosPath), 5); }

TEST_F(FuzzReplay, JournalInputs) { EXPECT_GT(Replay("journal", relfuzz::CheckJournal), 10); }

}  // namespace
}  // namespace rel
