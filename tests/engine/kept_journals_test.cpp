// The journals a paste keeps: at most KeptJournals and KeptJournalBytes together, the oldest
// removed first, never the paste's own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/state_folder.h"
#include "form_files.h"
#include "journal_support.h"

namespace emb::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> JournalsIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "lock") names.insert(name);
  }
  return names;
}

// A journal there before the paste: a real one of an earlier paste, grown (sparse) to `mib`
// MiB unless 0, undone or not, and named in 2099 when the clock has since been set back.
struct Older {
  int mib = 0;
  bool undone = false;
  bool future = false;
};

struct Case {
  const char* what;
  std::vector<Older> older;       // oldest first
  std::vector<std::size_t> kept;  // the ones left after the paste
};

class KeptJournalsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    WriteBytes("A.TBF", MakeForm(300, 20, 10));
  }

  // Makes the older journals, pastes once more; the older ones' names and the new one's.
  void Run(const Case& c, std::vector<std::string>& older, std::string& made) {
    const std::string folder = StateFolder();
    for (std::size_t i = 0; i < c.older.size(); ++i) {
      const std::set<std::string> before =
          fs::exists(folder) ? JournalsIn(folder) : std::set<std::string>();
      ASSERT_EQ(JournaledPaste({"A.TBF"}, logo_), JournalOk);
      std::vector<std::string> added;
      std::ranges::set_difference(JournalsIn(folder), before, std::back_inserter(added));
      ASSERT_EQ(added.size(), 1u);
      std::string name = added[0];
      if (c.older[i].future) {
        char stem[64];
        std::snprintf(stem, sizeof stem, "20990101T000000.%09zu-1", i);
        name = std::string(stem) + ActiveSuffix;
      }
      if (c.older[i].undone) name = WithSuffix(name, ActiveSuffix, UndoneSuffix);
      fs::rename(folder + "/" + added[0], folder + "/" + name);
      if (c.older[i].mib > 0)
        fs::resize_file(folder + "/" + name, std::uintmax_t(c.older[i].mib) << 20);
      older.push_back(name);
    }
    const std::set<std::string> before = JournalsIn(folder);
    ASSERT_EQ(JournaledPaste({"A.TBF"}, logo_), JournalOk);
    std::vector<std::string> added;
    std::ranges::set_difference(JournalsIn(folder), before, std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    made = added[0];
  }

  LogoBitmap logo_ = NumberedPicture(20, 8);
};

TEST_F(KeptJournalsTest, OldestGoFirstUntilWithinCountAndSizeAndThePastesOwnStays) {
  static_assert(KeptJournalBytes == 64 << 20);
  std::vector<Case> cases = {
      {"within both bounds", {{20}, {20}, {20}}, {0, 1, 2}},
      {"over the size, undone or not", {{30, true}, {30}, {30}}, {1, 2}},
      {"the oldest first, not the biggest", {{10}, {70}, {1}}, {2}},
      {"one over the size on its own", {{100, true}}, {}},
      {"a clock set back: the newer-named goes", {{70, false, true}}, {}},
  };
  Case count{
      "a clock set back: one too many", std::vector<Older>(KeptJournals, {0, false, true}), {}};
  for (std::size_t i = 1; i < KeptJournals; ++i) count.kept.push_back(i);
  cases.push_back(count);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(StateFolder());
    std::vector<std::string> older;
    std::string made;
    Run(c, older, made);
    if (HasFatalFailure()) return;
    std::set<std::string> expected = {made};
    for (std::size_t i : c.kept) expected.insert(older[i]);
    EXPECT_EQ(JournalsIn(StateFolder()), expected);
    EXPECT_TRUE(made.ends_with(ActiveSuffix));
  }
}

}  // namespace
}  // namespace emb::test
