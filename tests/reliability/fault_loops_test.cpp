// Fault loops: the n-th file call (then the n-th allocation) of a paste, a view and a batch is
// made to fail, for n = 1, 2, ... until the operation completes without reaching call n. Every
// run must give the outcome its fault calls for, close its file, give back its memory and leave
// every byte outside the logo area as it was.
#include <cstdio>

#include "engine/batch.h"
#include "engine/slot.h"
#include "tests/reliability/rel_support.h"

namespace rel {
namespace {

using emb::faults::Action;
using emb::faults::EngineFaults;

bool HasLogo(int code) { return code == 0 || code >= 6; }

// Geometry of a form as the model reads it.
unsigned PointerOf(const Bytes& f) { return f.size() >= 266 ? f[264] | (f[265] << 8) : 0; }

// The outcome a single fault must give: interrupted and short transfers are invisible; a
// failed pointer read leaves P = 0; the other failures before the write are read errors, those
// from the seek to the bits on are write errors; a failed close after a write is one too.
int UnderFault(const TracedCall& call, const Action& action, unsigned P, int clean, bool paste) {
  if (action.type == Action::Limit || (action.type == Action::Fail && action.error == EINTR))
    return clean;
  switch (call.kind) {
    case Kind::Open: return 1;
    case Kind::Seek: return call.at == static_cast<off_t>(P) + 8 ? 4 : 1;
    case Kind::Read: return call.at == 264 || call.at == 265 ? 2 : 1;
    case Kind::Write: return 4;
    case Kind::Close: return paste && HasLogo(clean) ? 4 : clean;
    case Kind::FlushAll: return clean;  // then each form is flushed alone, and those pass
    default: return -1;
  }
}

std::vector<Action> ActionsFor(Kind kind) {
  if (kind == Kind::Read || kind == Kind::Write)
    return {emb::faults::Fails(EIO), emb::faults::Interrupted(), emb::faults::MovesAtMost(1),
            emb::faults::EndsData()};
  return {emb::faults::Fails(EIO)};
}

// Every byte outside [start, start + length) as before; inside, with `whole` the model's image.
void ExpectBytes(const Bytes& before, const Bytes& now, const relmodel::Expected& e,
                 bool areaMayChange, bool whole, const std::string& where) {
  if (whole) {
    EXPECT_EQ(now, e.after) << where;
    return;
  }
  if (!areaMayChange) {
    EXPECT_EQ(now, before) << where;
    return;
  }
  ASSERT_GE(now.size(), before.size()) << where;
  for (std::size_t i = 0; i < now.size(); ++i) {
    bool inArea =
        static_cast<long>(i) >= e.areaStart && static_cast<long>(i) < e.areaStart + e.areaLength;
    if (!inArea) {
      ASSERT_EQ(now[i], before[i]) << where << " byte " << i;
    }
  }
}

long faultsSurvived = 0;

struct FormCase {
  const char* sample;
  int width, height;  // the picture
};
const FormCase Forms[] = {
    {"Tabulon/LETTER.TBF", 96, 40},   // fits
    {"Tabulon/MEMO.TBF", 96, 40},     // bottom clipped, odd B
    {"Tabulon/INVOICE.TBF", 96, 40},  // right clipped
    {"Tabulon/PLAIN.TBF", 96, 40},    // no logo area
};

class FaultLoops : public ScratchTest {};

TEST_F(FaultLoops, PasteAndViewSurviveAFaultAtEveryFileCall) {
  for (const FormCase& form : Forms)
    for (emb::ApplyMode mode : {emb::Paste, emb::View}) {
      const Bytes original = Sample(form.sample);
      const emb::LogoBitmap logo = Pattern(form.width, form.height);
      const bool paste = mode == emb::Paste;
      const relmodel::Expected e = relmodel::Model(original, logo, paste);
      ASSERT_TRUE(WriteBytes("FORM.TBF", original));
      Trace trace = TraceOf([&] { emb::PasteOrView(logo, "FORM.TBF", mode, nullptr); });
      ASSERT_TRUE(WriteBytes("FORM.TBF", original));
      for (std::size_t variant = 0; variant < 4; ++variant) {
        int n = 1;
        for (;; ++n) {
          ASSERT_TRUE(WriteBytes("FORM.TBF", original));
          Action action{};
          int code, expected = e.code;
          bool reached;
          {
            EngineFaults faults;
            if (static_cast<std::size_t>(n) <= trace.calls.size()) {
              std::vector<Action> actions = ActionsFor(trace.calls[n - 1].kind);
              action = actions[variant % actions.size()];
            }
            FaultOverallCall(faults, n, [&](Kind) { return action; });
            code = emb::PasteOrView(logo, "FORM.TBF", mode, [](void*, auto, int, int) {});
            reached = faults.Injected() != 0;
            EXPECT_EQ(faults.OpenFiles(), 0);
            EXPECT_EQ(faults.BlocksHeld(), 0);
          }
          if (!reached) break;
          ++faultsSurvived;
          std::string where = std::string(form.sample) + (paste ? " paste" : " view") + ", call " +
                              std::to_string(n) + " variant " + std::to_string(variant);
          expected = UnderFault(trace.calls[n - 1], action, PointerOf(original), e.code, paste);
          EXPECT_EQ(code, expected) << where;
          bool whole = paste && HasLogo(code);
          ExpectBytes(original, ReadBytes("FORM.TBF"), e, paste && expected == 4, whole, where);
        }
        EXPECT_EQ(static_cast<std::size_t>(n), trace.calls.size() + 1) << form.sample;
      }
    }
  std::printf("file faults injected and survived (paste, view): %ld\n", faultsSurvived);
}

TEST_F(FaultLoops, BatchSurvivesAFaultAtEveryFileCall) {
  const char* samples[] = {"Tabulon/LETTER.TBF", "Tabulon/PLAIN.TBF", "Tabulon/MEMO.TBF",
                           "Tabulon/STUB.TBF", "Tabulon/LABEL.TBF"};
  std::vector<emb::ListEntry> entries;
  std::map<std::string, Bytes> originals;
  for (const char* s : samples) {
    std::string name = fs::path(s).filename().string();
    originals[name] = Sample(s);
    entries.push_back({name, false});
    if (entries.size() == 2) entries.push_back({"[ARCHIVE]", true});
  }
  const emb::LogoBitmap logo = Pattern(96, 40);
  auto reset = [&] {
    for (auto& [name, bytes] : originals) ASSERT_TRUE(WriteBytes(name, bytes));
  };
  reset();
  Trace trace = TraceOf([&] {
    emb::Report report;
    emb::BatchPaste(entries, true, logo, report);
  });
  long survived = 0;
  for (int variant = 0; variant < 2; ++variant) {
    int n = 1;
    for (;; ++n) {
      reset();
      Action action{};
      std::string text;
      bool reached;
      {
        EngineFaults faults;
        if (static_cast<std::size_t>(n) <= trace.calls.size()) {
          Kind kind = trace.calls[n - 1].kind;
          action = variant == 0 || (kind != Kind::Read && kind != Kind::Write)
                       ? emb::faults::Fails(EIO)
                       : emb::faults::EndsData();
        }
        FaultOverallCall(faults, n, [&](Kind) { return action; });
        {
          emb::Report report;
          EXPECT_EQ(emb::BatchPaste(entries, true, logo, report), emb::BatchDone);
          text = report.Text();
        }
        reached = faults.Injected() != 0;
        EXPECT_EQ(faults.OpenFiles(), 0);
        EXPECT_EQ(faults.BlocksHeld(), 0);
      }
      if (!reached) break;
      ++survived;
      const TracedCall& hit = trace.calls[n - 1];
      std::string expectedText;
      for (const auto& entry : entries) {
        if (entry.text[0] == '[') continue;
        const Bytes& before = originals[entry.text];
        relmodel::Expected e = relmodel::Model(before, logo, true);
        int code = e.code;
        if (entry.text == hit.file) code = UnderFault(hit, action, PointerOf(before), e.code, true);
        expectedText += relmodel::Line(entry.text, code);
        ExpectBytes(before, ReadBytes(entry.text), e, code == 4, HasLogo(code),
                    entry.text + ", call " + std::to_string(n));
      }
      EXPECT_EQ(text, expectedText) << "call " << n;
    }
    EXPECT_EQ(static_cast<std::size_t>(n), trace.calls.size() + 1);
  }

  // The batch's one flush fails, and then the k-th flush of a single form: only that form's
  // line becomes the write error; its bytes, as every other form's, are the pasted ones.
  std::vector<std::string> withLogo;
  for (const auto& entry : entries)
    if (entry.text[0] != '[' && HasLogo(relmodel::Model(originals[entry.text], logo, true).code))
      withLogo.push_back(entry.text);
  ASSERT_GE(withLogo.size(), 2u);
  int k = 1;
  for (;; ++k) {
    reset();
    std::string text;
    bool reached;
    {
      EngineFaults faults;
      faults.FailNth(Kind::FlushAll, 1);
      faults.FailNth(Kind::FlushFile, k);
      emb::Report report;
      EXPECT_EQ(emb::BatchPaste(entries, true, logo, report), emb::BatchDone);
      text = report.Text();
      reached = faults.Calls(Kind::FlushFile) >= k;
      EXPECT_EQ(faults.FlushedFiles(), withLogo);
    }
    if (!reached) break;
    ++survived;
    std::string expectedText;
    for (const auto& entry : entries) {
      if (entry.text[0] == '[') continue;
      relmodel::Expected e = relmodel::Model(originals[entry.text], logo, true);
      bool failed = static_cast<std::size_t>(k) <= withLogo.size() && withLogo[k - 1] == entry.text;
      expectedText += relmodel::Line(entry.text, failed ? 4 : e.code);
      EXPECT_EQ(ReadBytes(entry.text), e.after) << entry.text;
    }
    EXPECT_EQ(text, expectedText) << "flush " << k;
  }
  EXPECT_EQ(static_cast<std::size_t>(k), withLogo.size() + 1);
  std::printf("file faults injected and survived (batch): %ld\n", survived);
}

TEST_F(FaultLoops, EveryRefusedAllocationIsOutOfMemoryAndChangesNothing) {
  const Bytes letter = Sample("Tabulon/LETTER.TBF"), memo = Sample("Tabulon/MEMO.TBF");
  const emb::LogoBitmap logo = Pattern(96, 40);
  long survived = 0;
  for (emb::ApplyMode mode : {emb::Paste, emb::View}) {
    ASSERT_TRUE(WriteBytes("LETTER.TBF", letter));
    Trace trace = TraceOf([&] { emb::PasteOrView(logo, "LETTER.TBF", mode, nullptr); });
    ASSERT_FALSE(trace.takes.empty());
    int n = 1;
    for (;; ++n) {
      ASSERT_TRUE(WriteBytes("LETTER.TBF", letter));
      EngineFaults faults;
      faults.FailNth(Kind::Take, n);
      int code = emb::PasteOrView(logo, "LETTER.TBF", mode, [](void*, auto, int, int) {});
      EXPECT_EQ(faults.OpenFiles(), 0);
      EXPECT_EQ(faults.BlocksHeld(), 0);
      if (faults.Injected() == 0) break;
      ++survived;
      EXPECT_EQ(code, emb::OutOfMemory) << "allocation " << n;
      EXPECT_EQ(ReadBytes("LETTER.TBF"), letter);
    }
    EXPECT_EQ(static_cast<std::size_t>(n), trace.takes.size() + 1);
  }

  // A batch: the report's room first (then nothing is touched), then one area per form.
  std::vector<emb::ListEntry> entries = {{"LETTER.TBF", true}, {"[SUB]", true}, {"MEMO.TBF", true}};
  auto reset = [&] {
    ASSERT_TRUE(WriteBytes("LETTER.TBF", letter));
    ASSERT_TRUE(WriteBytes("MEMO.TBF", memo));
  };
  reset();
  Trace trace = TraceOf([&] {
    emb::Report report;
    emb::BatchPaste(entries, false, logo, report);
  });
  int n = 1;
  for (;; ++n) {
    reset();
    EngineFaults faults;
    faults.FailNth(Kind::Take, n);
    std::string text;
    int result;
    {
      emb::Report report;
      result = emb::BatchPaste(entries, false, logo, report);
      text = report.Text();
    }
    EXPECT_EQ(faults.OpenFiles(), 0);
    EXPECT_EQ(faults.BlocksHeld(), 0);
    if (faults.Injected() == 0) break;
    ++survived;
    const std::string& during = trace.takes[n - 1];
    if (during.empty()) {
      EXPECT_EQ(result, emb::NoReportRoom);
      EXPECT_EQ(faults.Calls(Kind::Open), 0);
      EXPECT_EQ(ReadBytes("LETTER.TBF"), letter);
      EXPECT_EQ(ReadBytes("MEMO.TBF"), memo);
      continue;
    }
    EXPECT_EQ(result, emb::BatchDone);
    std::string expected;
    for (const char* name : {"LETTER.TBF", "MEMO.TBF"}) {
      const Bytes& before = std::string(name) == "LETTER.TBF" ? letter : memo;
      relmodel::Expected e = relmodel::Model(before, logo, true);
      bool refused = during == name;
      expected += relmodel::Line(name, refused ? emb::OutOfMemory : e.code);
      EXPECT_EQ(ReadBytes(name), refused ? before : e.after) << name << ", allocation " << n;
    }
    EXPECT_EQ(text, expected) << "allocation " << n;
  }
  EXPECT_EQ(static_cast<std::size_t>(n), trace.takes.size() + 1);
  std::printf("allocation faults injected and survived: %ld\n", survived);
}

}  // namespace
}  // namespace rel
