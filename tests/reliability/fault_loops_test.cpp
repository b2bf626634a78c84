// Fault loops: the n-th file call (then the n-th allocation) of a paste, a view and a batch is
// made to fail, for n = 1, 2, ... until the operation completes without reaching call n. Every
// run must give the outcome its fault calls for, close its file, give back its memory and leave
// every byte outside the logo area as it was. Before the loops, a table of one fault of each
// shape at each step of a paste and a view, held to the same rule.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/batch.h"
#include "engine/slot.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "tests/reliability/rel_support.h"

namespace rel {
namespace {

using emb::faults::Action;
using emb::faults::EngineFaults;

bool HasLogo(int code) { return code == 0 || code >= 6; }

// The file calls of one paste, in order; a view makes them all but the write.
enum class Step { Open, ReadPointer, ReadRecord, WriteBits, Close };

// The outcome when the call at `step` fails, for a form whose outcome is `clean` without the
// fault: a failed pointer read leaves P = 0; the other failures before the write are read
// errors, a failed write is a write error; a failed close after a written logo is one too.
int OutcomeOfFailure(Step step, bool paste, int clean) {
  switch (step) {
    case Step::ReadPointer:
      return emb::NoLogoSpace;
    case Step::Open:
    case Step::ReadRecord:
      return emb::ReadError;
    case Step::WriteBits:
      return emb::WriteError;
    case Step::Close:
      return paste && HasLogo(clean) ? emb::WriteError : clean;
  }
  return -1;
}

// The step a traced call belongs to: a read at 264 (or 265, after a short one) is of the pointer.
Step StepOf(const TracedCall& call) {
  switch (call.kind) {
    case Kind::Open:
      return Step::Open;
    case Kind::Read:
      return call.at == 264 || call.at == 265 ? Step::ReadPointer : Step::ReadRecord;
    case Kind::Write:
      return Step::WriteBits;
    default:
      return Step::Close;
  }
}

// The outcome a single fault must give: interrupted and short transfers are invisible.
int UnderFault(const TracedCall& call, const Action& action, int clean, bool paste) {
  if (action.type == Action::Limit || (action.type == Action::Fail && action.error == EINTR))
    return clean;
  return OutcomeOfFailure(StepOf(call), paste, clean);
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

// A form whose area (P = 300, W = 20, H = 10, so 30 bytes at 308) gets a picture 40 pixels
// wide: clean, it is ClippedRight, so a write failure must replace a clipping outcome.
class FaultTable : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    form_ = forms::Form(forms::WholeFormSize(300, 20, 10, 40), 300, 20, 10);
    logo_ = Pattern(40, 10);
    pasted_ = relmodel::Model(form_, logo_, true).after;
  }
  Bytes form_, pasted_;
  emb::LogoBitmap logo_;
};

emb::faults::Plan At(int n, Action action) {
  return [n, action](int call) { return call == n ? action : emb::faults::Passes(); };
}

TEST_F(FaultTable, EachStepFailingGivesItsOutcome) {
  using namespace emb::faults;
  const relmodel::Expected clean = relmodel::Model(form_, logo_, true);
  ASSERT_EQ(clean.code, emb::ClippedRight);
  struct Case {
    const char* label;
    Kind kind;
    Plan plan;
    Step step;
  } cases[] = {
      {"open", Kind::Open, At(1, Fails(EACCES)), Step::Open},
      {"read of P fails", Kind::Read, At(1, Fails()), Step::ReadPointer},
      {"read of P finds nothing", Kind::Read, At(1, EndsData()), Step::ReadPointer},
      {"read of W fails", Kind::Read, At(2, Fails()), Step::ReadRecord},
      {"read of W finds nothing", Kind::Read, At(2, EndsData()), Step::ReadRecord},
      {"read of W short", Kind::Read,
       [](int call) { return call == 2   ? MovesAtMost(1)
                             : call == 3 ? EndsData()
                                         : Passes(); },
       Step::ReadRecord},
      {"read of H short, then fails", Kind::Read,
       [](int call) { return call == 2   ? MovesAtMost(3)
                             : call == 3 ? Fails()
                                         : Passes(); },
       Step::ReadRecord},
      {"write fails", Kind::Write, At(1, Fails(ENOSPC)), Step::WriteBits},
      {"write moves nothing", Kind::Write, At(1, EndsData()), Step::WriteBits},
      {"write short, then fails", Kind::Write,
       [](int call) { return call == 1 ? MovesAtMost(1) : Fails(ENOSPC); }, Step::WriteBits},
      {"close fails", Kind::Close, At(1, Fails()), Step::Close},
  };
  for (const Case& c : cases) {
    for (emb::ApplyMode mode : {emb::Paste, emb::View}) {
      const bool paste = mode == emb::Paste;
      SCOPED_TRACE(std::string(c.label) + (paste ? " (paste)" : " (view)"));
      ASSERT_TRUE(WriteBytes("FORM.TBF", form_));
      int code, injected, open, held;
      {
        EngineFaults faults;
        faults.SetPlan(c.kind, c.plan);
        code = emb::PasteOrView(logo_, "FORM.TBF", mode, nullptr);
        injected = faults.Injected();
        open = faults.OpenFiles();
        held = faults.BlocksHeld();
      }
      // A view never reaches the write side; every other fault must be met.
      const bool reached = paste || c.step != Step::WriteBits;
      EXPECT_EQ(injected > 0, reached);
      EXPECT_EQ(code, reached ? OutcomeOfFailure(c.step, paste, clean.code) : clean.code);
      EXPECT_EQ(open, 0) << "file left open";
      EXPECT_EQ(held, 0) << "work memory left taken";
      ExpectBytes(form_, ReadBytes("FORM.TBF"), clean, paste && code == emb::WriteError,
                  paste && HasLogo(code), c.label);
    }
  }
  // A failed close after a whole write: the bytes are there, but success is not claimed.
  ASSERT_TRUE(WriteBytes("FORM.TBF", form_));
  EngineFaults faults;
  faults.FailNth(Kind::Close, 1);
  EXPECT_EQ(emb::PasteOrView(logo_, "FORM.TBF", emb::Paste, nullptr), emb::WriteError);
  EXPECT_EQ(ReadBytes("FORM.TBF"), pasted_);
}

TEST_F(FaultTable, RefusedImageMemoryIsOutOfMemoryAndTouchesNothing) {
  for (emb::ApplyMode mode : {emb::Paste, emb::View}) {
    ASSERT_TRUE(WriteBytes("FORM.TBF", form_));
    EngineFaults faults;
    faults.FailNth(Kind::Take, 1);
    EXPECT_EQ(emb::PasteOrView(logo_, "FORM.TBF", mode, nullptr), emb::OutOfMemory);
    EXPECT_EQ(faults.Injected(), 1);
    EXPECT_EQ(faults.Calls(Kind::Write), 0);
    EXPECT_EQ(faults.OpenFiles(), 0);
    EXPECT_EQ(faults.BlocksHeld(), 0);
    EXPECT_EQ(ReadBytes("FORM.TBF"), form_);
  }
}

TEST_F(FaultTable, InterruptedAndOneByteTransfersSucceed) {
  auto interruptThenOneByte = [](int call) {
    return call % 2 == 1 ? emb::faults::Interrupted() : emb::faults::MovesAtMost(1);
  };
  for (emb::ApplyMode mode : {emb::Paste, emb::View}) {
    ASSERT_TRUE(WriteBytes("FORM.TBF", form_));
    EngineFaults faults;
    faults.SetPlan(Kind::Read, interruptThenOneByte);
    faults.SetPlan(Kind::Write, interruptThenOneByte);
    EXPECT_EQ(emb::PasteOrView(logo_, "FORM.TBF", mode, nullptr), emb::ClippedRight);
    EXPECT_EQ(faults.Calls(Kind::Read), 12);  // 6 bytes, each behind an interruption
    EXPECT_EQ(faults.Calls(Kind::Write), mode == emb::Paste ? 60 : 0);
    EXPECT_EQ(faults.OpenFiles(), 0);
    EXPECT_EQ(ReadBytes("FORM.TBF"), mode == emb::Paste ? pasted_ : form_);
  }
}

// A fault in a batch that reaches the undo journal: the read of a form's old bytes and the
// journal's writes make that form's record (the next form written after them). One that stops
// a record refuses its form and every later one with a logo (left as they were, with the write
// error); one that stops the end record leaves every line clean; either way the batch's result
// says the journal failed. The journal's closes change nothing.
struct JournalEffect {
  bool failed = false;      // the batch's result is BatchNoJournal
  std::string refusedFrom;  // the first form refused, or ""
};

bool Visible(const Action& action) {
  return action.type == Action::EndOfData || (action.type == Action::Fail && action.error != EINTR);
}

JournalEffect JournalEffectOf(const Trace& trace, std::size_t index, const Action& action,
                              const std::map<std::string, Bytes>& originals) {
  const TracedCall& call = trace.calls[index];
  if (!Visible(action)) return {};
  auto nextFormWrite = [&](std::size_t from) -> const TracedCall* {
    for (std::size_t i = from; i < trace.calls.size(); ++i)
      if (trace.calls[i].kind == Kind::Write && !trace.calls[i].file.empty())
        return &trace.calls[i];
    return nullptr;
  };
  if (call.file.empty()) {
    if (call.kind != Kind::Write) return {};
    const TracedCall* owner = nextFormWrite(index + 1);
    return {true, owner != nullptr ? owner->file : std::string()};
  }
  const TracedCall* write = nextFormWrite(index + 1);
  const bool oldBytes = call.kind == Kind::Read && write != nullptr && write->file == call.file &&
                        write->at == call.at;
  // A read that finds the end where the form ends anyway is no fault.
  const auto size = static_cast<off_t>(originals.at(call.file).size());
  if (!oldBytes || (action.type == Action::EndOfData && call.at >= size)) return {};
  return {true, call.file};
}

std::vector<Action> ActionsFor(Kind kind) {
  if (kind == Kind::Read || kind == Kind::Write)
    return {emb::faults::Fails(EIO), emb::faults::Interrupted(), emb::faults::MovesAtMost(1),
            emb::faults::EndsData()};
  return {emb::faults::Fails(EIO)};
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
          expected = UnderFault(trace.calls[n - 1], action, e.code, paste);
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
  // The n-th call overall names one form only when the forms come one at a time.
  emb::faults::OneFormAtATime oneAtATime;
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
  // The state folder is there for the trace as for every faulted run after it.
  ASSERT_TRUE(emb::MakeStateFolder(emb::StateFolder()));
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
      int result;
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
          result = emb::BatchPaste(entries, true, logo, report);
          text = report.Text();
        }
        reached = faults.Injected() != 0;
        EXPECT_EQ(faults.OpenFiles(), 0);
        EXPECT_EQ(faults.BlocksHeld(), 0);
      }
      if (!reached) break;
      ++survived;
      const TracedCall& hit = trace.calls[n - 1];
      const JournalEffect journal = JournalEffectOf(trace, n - 1, action, originals);
      EXPECT_EQ(result, journal.failed ? emb::BatchNoJournal : emb::BatchDone) << "call " << n;
      std::string expectedText;
      bool refusing = false;
      for (const auto& entry : entries) {
        if (entry.text[0] == '[') continue;
        const Bytes& before = originals[entry.text];
        relmodel::Expected e = relmodel::Model(before, logo, true);
        int code = e.code;
        refusing = refusing || entry.text == journal.refusedFrom;
        if (refusing && HasLogo(code)) {
          code = emb::WriteError;
          EXPECT_EQ(ReadBytes(entry.text), before) << entry.text << ", call " << n;
        } else if (entry.text == hit.file && !journal.failed) {
          code = UnderFault(hit, action, e.code, true);
        }
        expectedText += ReportLine(entry.text, code);
        ExpectBytes(before, ReadBytes(entry.text), e, code == 4, HasLogo(code),
                    entry.text + ", call " + std::to_string(n));
      }
      EXPECT_EQ(text, expectedText) << "call " << n;
    }
    EXPECT_EQ(static_cast<std::size_t>(n), trace.calls.size() + 1);
  }

  // Each form's flush fails in turn: only that form's line becomes the write error, and every
  // form's bytes are the pasted ones. Then the journal's flush fails: the first form, whose
  // record was made durable with the journal's name, is pasted; every later one is left as it
  // was with the write error, its record never durable (the batch's result says why).
  std::vector<std::string> withLogo;
  for (const auto& entry : entries)
    if (entry.text[0] != '[' && HasLogo(relmodel::Model(originals[entry.text], logo, true).code))
      withLogo.push_back(entry.text);
  ASSERT_GE(withLogo.size(), 2u);
  std::vector<std::string> failing = withLogo;
  failing.push_back("*.journal");
  for (const std::string& failed : failing) {
    reset();
    std::string text;
    {
      EngineFaults faults;
      faults.FailFlushOf(failed);
      emb::Report report;
      const emb::BatchResult result = failed == "*.journal" ? emb::BatchNoJournal : emb::BatchDone;
      EXPECT_EQ(emb::BatchPaste(entries, true, logo, report), result) << failed;
      text = report.Text();
      std::vector<std::string> flushed;
      for (const std::string& name : faults.FlushedFiles())
        if (originals.count(name) != 0) flushed.push_back(name);  // the forms', not the journal's
      std::sort(flushed.begin(), flushed.end());
      std::vector<std::string> expectedFlushed = withLogo;
      if (failed == "*.journal") expectedFlushed.resize(1);
      std::sort(expectedFlushed.begin(), expectedFlushed.end());
      EXPECT_EQ(flushed, expectedFlushed);
    }
    ++survived;
    std::string expectedText;
    for (const auto& entry : entries) {
      if (entry.text[0] == '[') continue;
      relmodel::Expected e = relmodel::Model(originals[entry.text], logo, true);
      const bool refused = failed == "*.journal" && HasLogo(e.code) && entry.text != withLogo[0];
      expectedText += ReportLine(entry.text, entry.text == failed || refused ? 4 : e.code);
      EXPECT_EQ(ReadBytes(entry.text), refused ? originals[entry.text] : e.after) << entry.text;
    }
    EXPECT_EQ(text, expectedText) << "flush of " << failed;
  }
  std::printf("file faults injected and survived (batch): %ld\n", survived);
}

// With forms in flight the calls of different forms interleave in no fixed order, so the fault
// goes to the k-th call of its kind on one form, for every call of every form: that form gets
// the outcome its fault calls for, every other form its clean one, in list order, and no byte
// outside a logo area changes.
TEST_F(FaultLoops, BatchInFlightSurvivesAFaultAtEveryCallOfEachForm) {
  const char* samples[] = {"Tabulon/LETTER.TBF", "Tabulon/PLAIN.TBF", "Tabulon/MEMO.TBF",
                           "Tabulon/STUB.TBF",   "Tabulon/LABEL.TBF", "Tabulon/INVOICE.TBF"};
  std::vector<emb::ListEntry> entries;
  std::map<std::string, Bytes> originals;
  for (const char* s : samples) {
    std::string name = fs::path(s).filename().string();
    originals[name] = Sample(s);
    entries.push_back({name, false});
  }
  const emb::LogoBitmap logo = Pattern(96, 40);
  auto reset = [&] {
    for (auto& [name, bytes] : originals) ASSERT_TRUE(WriteBytes(name, bytes));
  };
  reset();
  ASSERT_TRUE(emb::MakeStateFolder(emb::StateFolder()));  // as every faulted run finds it
  Trace trace;
  {
    emb::faults::OneFormAtATime oneAtATime;
    trace = TraceOf([&] {
      emb::Report report;
      emb::BatchPaste(entries, true, logo, report);
    });
  }
  ASSERT_GE(emb::FormsInFlight(), 2);
  // The journal's calls are on no form: "" names them, as their own file.
  std::map<std::pair<std::string, Kind>, int> seen;  // calls so far of each kind on each form
  long survived = 0;
  for (std::size_t index = 0; index < trace.calls.size(); ++index) {
    const TracedCall& hit = trace.calls[index];
    const int k = ++seen[{hit.file, hit.kind}];
    for (const Action& action : ActionsFor(hit.kind)) {
      reset();
      std::string text;
      const JournalEffect journal = JournalEffectOf(trace, index, action, originals);
      {
        EngineFaults faults;
        faults.AtCallOn(hit.file, hit.kind, k, action);
        {
          emb::Report report;
          EXPECT_EQ(emb::BatchPaste(entries, true, logo, report),
                    journal.failed ? emb::BatchNoJournal : emb::BatchDone);
          text = report.Text();
        }
        EXPECT_EQ(faults.Injected(), 1);
        EXPECT_EQ(faults.OpenFiles(), 0);
        EXPECT_EQ(faults.BlocksHeld(), 0);
      }
      ++survived;
      const std::string where = hit.file + " call " + std::to_string(k) + " of its kind";
      std::string expectedText;
      bool refusing = false;
      for (const auto& entry : entries) {
        const Bytes& before = originals[entry.text];
        relmodel::Expected e = relmodel::Model(before, logo, true);
        int code = e.code;
        refusing = refusing || entry.text == journal.refusedFrom;
        if (refusing && HasLogo(code)) {
          code = emb::WriteError;
          EXPECT_EQ(ReadBytes(entry.text), before) << entry.text << ", " << where;
        } else if (entry.text == hit.file && !journal.failed) {
          code = UnderFault(hit, action, e.code, true);
        }
        expectedText += ReportLine(entry.text, code);
        ExpectBytes(before, ReadBytes(entry.text), e, code == 4, HasLogo(code),
                    entry.text + ", " + where);
      }
      EXPECT_EQ(text, expectedText) << where;
    }
  }
  std::printf("file faults injected and survived (batch in flight): %ld\n", survived);
}

TEST_F(FaultLoops, EveryRefusedAllocationIsOutOfMemoryAndChangesNothing) {
  emb::faults::OneFormAtATime oneAtATime;  // the n-th allocation names one form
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
      expected += ReportLine(name, refused ? emb::OutOfMemory : e.code);
      EXPECT_EQ(ReadBytes(name), refused ? before : e.after) << name << ", allocation " << n;
    }
    EXPECT_EQ(text, expected) << "allocation " << n;
  }
  EXPECT_EQ(static_cast<std::size_t>(n), trace.takes.size() + 1);
  std::printf("allocation faults injected and survived: %ld\n", survived);
}

// Undo of a journaled batch, with the n-th call of each kind failing in turn: a failure before
// any form is touched leaves every form as pasted and appends no line; otherwise each form gets
// its line, a form said to have its old logo back holds exactly its old bytes and its flush went
// through, and no byte outside a logo area changes.
TEST_F(FaultLoops, UndoSurvivesAFaultAtEveryCallOfEachKind) {
  const char* samples[] = {"Tabulon/LETTER.TBF", "Tabulon/PLAIN.TBF", "Tabulon/MEMO.TBF",
                           "Tabulon/LABEL.TBF"};
  std::vector<emb::ListEntry> entries;
  std::map<std::string, Bytes> originals, pasted;
  for (const char* s : samples) {
    std::string name = fs::path(s).filename().string();
    originals[name] = Sample(s);
    ASSERT_TRUE(WriteBytes(name, originals[name]));
    entries.push_back({name, true});
  }
  const emb::LogoBitmap logo = Pattern(96, 40);
  {
    emb::Report report;
    ASSERT_EQ(emb::BatchPaste(entries, false, logo, report), emb::BatchDone);
  }
  std::vector<std::string> journaled;  // the forms with a record, in order
  for (const auto& entry : entries) {
    pasted[entry.text] = ReadBytes(entry.text);
    if (HasLogo(relmodel::Model(originals[entry.text], logo, true).code))
      journaled.push_back(entry.text);
  }
  const std::string folder = state_ + "/emblazer";
  std::string journal;
  for (const auto& file : fs::directory_iterator(folder))
    if (file.path().extension() == ".journal") journal = file.path().string();
  ASSERT_FALSE(journal.empty());
  const Bytes journalBytes = ReadBytes(journal);
  auto reset = [&] {
    for (const auto& [name, bytes] : pasted) ASSERT_TRUE(WriteBytes(name, bytes));
    for (const auto& file : fs::directory_iterator(folder)) fs::remove(file.path());
    ASSERT_TRUE(WriteBytes(journal, journalBytes));
    fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
  };
  int clean[emb::faults::KindCount] = {};
  {
    reset();
    EngineFaults faults;
    emb::Report report;
    ASSERT_EQ(emb::UndoBatch(report), emb::JournalOk);
    for (Kind kind : {Kind::Open, Kind::Read, Kind::Write, Kind::Close, Kind::Flush})
      clean[static_cast<int>(kind)] = faults.Calls(kind);
  }
  long survived = 0;
  bool sawReadError = false, sawWriteError = false;
  for (Kind kind : {Kind::Open, Kind::Read, Kind::Write, Kind::Close, Kind::Flush}) {
    for (int n = 1; n <= clean[static_cast<int>(kind)]; ++n) {
      reset();
      const std::string where =
          "kind " + std::to_string(static_cast<int>(kind)) + ", call " + std::to_string(n);
      emb::Report report;
      std::vector<emb::UndoCode> codes;
      int result;
      std::vector<std::string> flushed;
      {
        EngineFaults faults;
        faults.FailNth(kind, n);
        result = emb::UndoBatch(report, codes);
        EXPECT_EQ(faults.Injected(), 1) << where;
        EXPECT_EQ(faults.OpenFiles(), 0) << where;
        flushed = faults.FlushedFiles();
      }
      ++survived;
      const std::string failedFlush = kind == Kind::Flush ? flushed.at(n - 1) : std::string();
      if (result != emb::JournalOk) {
        EXPECT_TRUE(report.Empty() && codes.empty()) << where;
        for (const auto& [name, bytes] : pasted) EXPECT_EQ(ReadBytes(name), bytes) << where;
        continue;
      }
      ASSERT_EQ(codes.size(), journaled.size()) << where;
      std::string expected;
      for (std::size_t i = 0; i < journaled.size(); ++i) {
        const std::string& name = journaled[i];
        expected += emb::test::UndoReportLine(name, codes[i]);
        const relmodel::Expected e = relmodel::Model(originals[name], logo, true);
        if (codes[i] == emb::UndoRestored) {
          EXPECT_EQ(ReadBytes(name), originals[name]) << name << ", " << where;
          EXPECT_NE(name, failedFlush) << "restored without its flush, " << where;
          EXPECT_NE(std::find(flushed.begin(), flushed.end(), name), flushed.end()) << where;
        } else {
          ExpectBytes(originals[name], ReadBytes(name), e, true, false, name + ", " + where);
        }
        if (name == failedFlush) {
          EXPECT_EQ(codes[i], emb::UndoWriteError) << where;
        }
        sawReadError = sawReadError || codes[i] == emb::UndoReadError;
        sawWriteError = sawWriteError || codes[i] == emb::UndoWriteError;
      }
      EXPECT_EQ(report.Text(), expected) << where;
    }
  }
  EXPECT_TRUE(sawReadError) << "no fault gave a form's read error";
  EXPECT_TRUE(sawWriteError) << "no fault gave a form's write error";
  std::printf("file faults injected and survived (undo): %ld\n", survived);
}

// The table's other entries (the journal's file and folder calls, the looks at files), each call
// of each failed in turn, in a paste and in an undo of it: every line is true (a logo line's
// form holds the pasted bytes, a restored one its old bytes, any other keeps its bytes outside
// the logo area), every descriptor is closed, and an undo with a form not restored stays to be
// taken again.
TEST_F(FaultLoops, PasteAndUndoSurviveAFaultAtEveryOtherFileCall) {
  emb::faults::OneFormAtATime oneAtATime;  // the n-th call of a kind names one form
  std::vector<std::string> names;
  std::map<std::string, Bytes> originals, pasted;
  for (const char* s : {"Tabulon/LETTER.TBF", "Tabulon/PLAIN.TBF", "Tabulon/MEMO.TBF"}) {
    names.push_back(fs::path(s).filename().string());
    originals[names.back()] = Sample(s);
  }
  const emb::LogoBitmap logo = Pattern(96, 40);
  const std::string folder = state_ + "/emblazer";
  auto nameOf = [](void* context, std::size_t i) {
    return (*static_cast<std::vector<std::string>*>(context))[i].c_str();
  };
  auto journals = [&](const char* suffix) {
    std::size_t found = 0;
    if (fs::exists(folder))
      for (const auto& file : fs::directory_iterator(folder))
        found += file.path().extension() == suffix;
    return found;
  };
  // The forms as pasted and the paste's journal, for each undo to start from.
  Bytes journalBytes;
  std::string journal;
  auto reset = [&](bool forUndo) {
    fs::remove_all(folder);
    for (const auto& [name, bytes] : forUndo ? pasted : originals)
      ASSERT_TRUE(WriteBytes(name, bytes));
    if (!forUndo) return;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(WriteBytes(journal, journalBytes));
    fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
  };
  {
    reset(false);
    std::vector<emb::OutcomeCode> codes(names.size());
    ASSERT_EQ(emb::PasteForms(logo, codes, nameOf, &names), emb::JournalOk);
    for (const auto& name : names) pasted[name] = ReadBytes(name);
    for (const auto& file : fs::directory_iterator(folder)) journal = file.path().string();
    journalBytes = ReadBytes(journal);
  }
  long survived = 0;
  for (const bool undo : {false, true}) {
    for (const Kind kind : emb::faults::OtherFileKinds) {
      for (int n = 1;; ++n) {
        reset(undo);
        const std::string where = std::string(undo ? "undo" : "paste") + ", kind " +
                                  std::to_string(static_cast<int>(kind)) + ", call " +
                                  std::to_string(n);
        std::vector<emb::OutcomeCode> codes(names.size());
        emb::UndoForms forms;
        emb::Report report;
        int result;
        {
          EngineFaults faults;
          faults.FailNth(kind, n);
          result =
              undo ? emb::UndoBatch(report, forms) : emb::PasteForms(logo, codes, nameOf, &names);
          EXPECT_EQ(faults.OpenFiles(), 0) << where;
          if (faults.Injected() == 0) break;
        }
        ++survived;
        if (!undo) {
          for (std::size_t i = 0; i < names.size(); ++i) {
            const relmodel::Expected e = relmodel::Model(originals[names[i]], logo, true);
            if (HasLogo(codes[i])) {
              EXPECT_EQ(codes[i], e.code) << names[i] << ", " << where;
            }
            ExpectBytes(originals[names[i]], ReadBytes(names[i]), e, codes[i] == emb::WriteError,
                        HasLogo(codes[i]), names[i] + ", " + where);
          }
          continue;
        }
        if (result != emb::JournalOk) {
          EXPECT_TRUE(report.Empty() && forms.codes.empty()) << where;
          for (const auto& [name, bytes] : pasted) EXPECT_EQ(ReadBytes(name), bytes) << where;
          continue;
        }
        bool allBack = true;
        for (std::size_t i = 0; i < forms.names.size(); ++i) {
          const std::string& name = forms.names[i];
          if (forms.codes[i] == emb::UndoRestored) {
            EXPECT_EQ(ReadBytes(name), originals[name]) << name << ", " << where;
          } else {
            const relmodel::Expected e = relmodel::Model(originals[name], logo, true);
            ExpectBytes(originals[name], ReadBytes(name), e, true, false, name + ", " + where);
          }
          allBack = allBack && forms.codes[i] == emb::UndoRestored;
        }
        if (!allBack) {
          EXPECT_EQ(journals(".journal"), 1u) << where;
        }
      }
    }
  }
  std::printf("other file faults injected and survived (paste, undo): %ld\n", survived);
}

}  // namespace
}  // namespace rel
