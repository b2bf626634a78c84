// A failure at each file operation and allocation of a paste and of a view: the outcome, the
// file closed, no byte outside the logo area changed; interrupted and short transfers unseen.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "engine/slot.h"
#include "tests/support/engine_faults.h"
#include "tests/support/fit_reference.h"
#include "form_files.h"

namespace emb::test {
namespace {

using faults::Kind;

// A form whose area (P = 300, W = 20, H = 10, so 30 bytes at 308) gets a picture clipped on
// the right: success is ClippedRight, so a write failure must replace a clipping outcome.
// A paste calls: open, seek 264, read P, seek P+4, read W and H, seek P+8, write, close.
class FaultTest : public TempDirTest {
 protected:
  static constexpr std::size_t AreaStart = 308, AreaEnd = 338;
  void SetUp() override {
    TempDirTest::SetUp();
    form_ = MakeForm(300, 20, 10);
    logo_ = NumberedPicture(40, 10);
    pasted_ = Overlaid(form_, AreaStart, ReferenceFit(3, 10, logo_).image);
  }
  // Bytes outside the area that differ from the form's.
  int ChangedOutsideArea(const Bytes& now) const {
    if (now.size() != form_.size()) return -1;
    int changed = 0;
    for (std::size_t i = 0; i < now.size(); ++i)
      if ((i < AreaStart || i >= AreaEnd) && now[i] != form_[i]) ++changed;
    return changed;
  }
  Bytes form_, pasted_;
  LogoBitmap logo_;
};

faults::Plan At(int n, faults::Action action) {
  return [n, action](int call) { return call == n ? action : faults::Passes(); };
}

TEST_F(FaultTest, EachFileOperationFailingGivesItsOutcome) {
  struct Case {
    const char* label;
    Kind kind;
    faults::Plan plan;
    OutcomeCode paste, view;
  } cases[] = {
      {"open", Kind::Open, At(1, faults::Fails(EACCES)), ReadError, ReadError},
      {"seek to 264", Kind::Seek, At(1, faults::Fails()), ReadError, ReadError},
      {"read of P fails", Kind::Read, At(1, faults::Fails()), NoLogoSpace, NoLogoSpace},
      {"read of P finds nothing", Kind::Read, At(1, faults::EndsData()), NoLogoSpace, NoLogoSpace},
      {"seek to P+4", Kind::Seek, At(2, faults::Fails()), ReadError, ReadError},
      {"read of W fails", Kind::Read, At(2, faults::Fails()), ReadError, ReadError},
      {"read of W finds nothing", Kind::Read, At(2, faults::EndsData()), ReadError, ReadError},
      {"read of W short", Kind::Read,
       [](int call) {
         return call == 2 ? faults::MovesAtMost(1) : call == 3 ? faults::EndsData() : faults::Passes();
       },
       ReadError, ReadError},
      {"read of H short, then fails", Kind::Read,
       [](int call) {
         return call == 2 ? faults::MovesAtMost(3) : call == 3 ? faults::Fails() : faults::Passes();
       },
       ReadError, ReadError},
      {"seek to P+8", Kind::Seek, At(3, faults::Fails()), WriteError, ClippedRight},
      {"write fails", Kind::Write, At(1, faults::Fails(ENOSPC)), WriteError, ClippedRight},
      {"write moves nothing", Kind::Write, At(1, faults::EndsData()), WriteError, ClippedRight},
      {"write short, then fails", Kind::Write,
       [](int call) { return call == 1 ? faults::MovesAtMost(1) : faults::Fails(ENOSPC); },
       WriteError, ClippedRight},
      {"close fails", Kind::Close, At(1, faults::Fails()), WriteError, ClippedRight},
  };
  for (const Case& c : cases) {
    for (ApplyMode mode : {Paste, View}) {
      SCOPED_TRACE(std::string(c.label) + (mode == Paste ? " (paste)" : " (view)"));
      WriteBytes("FORM.TBF", form_);
      OutcomeCode code;
      int injected, open, held;
      {
        faults::EngineFaults faults;
        faults.SetPlan(c.kind, c.plan);
        code = PasteOrView(logo_, "FORM.TBF", mode, nullptr);
        injected = faults.Injected();
        open = faults.OpenFiles();
        held = faults.BlocksHeld();
      }
      EXPECT_EQ(code, mode == Paste ? c.paste : c.view);
      // A view never reaches the write side; every other fault must be met.
      bool writeSide = c.kind == Kind::Write || (c.kind == Kind::Seek && c.view == ClippedRight);
      bool reached = mode == Paste || !writeSide;
      EXPECT_EQ(injected > 0, reached);
      EXPECT_EQ(open, 0) << "file left open";
      EXPECT_EQ(held, 0) << "work memory left taken";
      Bytes now = ReadBytes("FORM.TBF");
      if (mode == View || code == ReadError || code == NoLogoSpace) {
        EXPECT_TRUE(now == form_) << "file changed";
      } else {
        EXPECT_EQ(ChangedOutsideArea(now), 0);
      }
    }
  }
  // A failed close after a whole write: the bytes are there, but success is not claimed.
  WriteBytes("FORM.TBF", form_);
  faults::EngineFaults faults;
  faults.FailNth(Kind::Close, 1);
  EXPECT_EQ(PasteOrView(logo_, "FORM.TBF", Paste, nullptr), WriteError);
  EXPECT_TRUE(ReadBytes("FORM.TBF") == pasted_);
}

TEST_F(FaultTest, RefusedImageMemoryIsOutOfMemoryAndTouchesNothing) {
  for (ApplyMode mode : {Paste, View}) {
    WriteBytes("FORM.TBF", form_);
    faults::EngineFaults faults;
    faults.FailNth(Kind::Take, 1);
    EXPECT_EQ(PasteOrView(logo_, "FORM.TBF", mode, nullptr), OutOfMemory);
    EXPECT_EQ(faults.Injected(), 1);
    EXPECT_EQ(faults.Calls(Kind::Write), 0);
    EXPECT_EQ(faults.OpenFiles(), 0);
    EXPECT_EQ(faults.BlocksHeld(), 0);
    EXPECT_TRUE(ReadBytes("FORM.TBF") == form_);
  }
}

TEST_F(FaultTest, InterruptedAndOneByteTransfersSucceed) {
  auto interruptThenOneByte = [](int call) {
    return call % 2 == 1 ? faults::Interrupted() : faults::MovesAtMost(1);
  };
  for (ApplyMode mode : {Paste, View}) {
    WriteBytes("FORM.TBF", form_);
    faults::EngineFaults faults;
    faults.SetPlan(Kind::Read, interruptThenOneByte);
    faults.SetPlan(Kind::Write, interruptThenOneByte);
    EXPECT_EQ(PasteOrView(logo_, "FORM.TBF", mode, nullptr), ClippedRight);
    EXPECT_EQ(faults.Calls(Kind::Read), 12);  // 6 bytes, each behind an interruption
    EXPECT_EQ(faults.Calls(Kind::Write), mode == Paste ? 60 : 0);
    EXPECT_EQ(faults.OpenFiles(), 0);
    EXPECT_TRUE(ReadBytes("FORM.TBF") == (mode == Paste ? pasted_ : form_));
  }
}

}  // namespace
}  // namespace emb::test
