// Outcome texts, name padding, report lines and the growing report.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/outcome.h"
#include "tests/support/engine_faults.h"
#include "tests/support/report_lines.h"

namespace emb {
namespace {

// The static_assert stops the build when a code is added or removed, so the expected texts and the
// list of codes that count as having a logo get revisited together. Codes 1 to 5 must report no
// logo.
TEST(OutcomeTexts, EveryCodeHasItsExactText) {
  static_assert(OutcomeCount == 9);
  for (int code = 0; code < OutcomeCount; ++code) {
    EXPECT_STREQ(OutcomeMessages[code], test::OutcomeTexts[code]) << "code " << code;
    EXPECT_EQ(OutcomeHasLogo(static_cast<OutcomeCode>(code)),
              code == 0 || code == 6 || code == 7 || code == 8)
        << "code " << code;
  }
  EXPECT_STREQ(LineEnd, "\r\n");
}

TEST(PadName, PadsToFifteenColumnsAndLeavesLongerNamesAlone) {
  struct Case {
    std::string name, padded;
  } cases[] = {
      {"", std::string(15, ' ')},
      {"A.TBF", "A.TBF          "},
      {"LETTER.TBF", "LETTER.TBF     "},
      {"ABCDEFGHIJ.TBF", "ABCDEFGHIJ.TBF "},   // 14 characters: one space
      {"ABCDEFGHIJK.TBF", "ABCDEFGHIJK.TBF"},  // 15: none
      {"a-much-longer-form-name.tbf", "a-much-longer-form-name.tbf"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    PadName(name, 14);
    EXPECT_EQ(name, c.padded) << '"' << c.name << '"';
  }
}

TEST(ReportLine, IsPaddedNameTextAndLineEndForEveryCode) {
  for (int code = 0; code < OutcomeCount; ++code) {
    // All three names are ASCII and shorter than 15, so resize(15) below can only pad, never cut,
    // and gives the same result as counting columns.
    for (std::string original : {"LETTER.TBF", "ABCDEFGHIJ.TBF", ""}) {
      Report report;
      std::string name = original;
      ASSERT_TRUE(AppendReportLine(report, name, static_cast<OutcomeCode>(code)));
      std::string padded = original;
      padded.resize(15, ' ');
      EXPECT_EQ(name, padded) << "the caller's name is padded in place";
      EXPECT_EQ(report.Text(), padded + OutcomeMessages[code] + "\r\n");
    }
  }
}

// Padding counts the characters shown: UTF-8 names by character, other bytes one each; a
// name of 15 columns or more gets one space so it never runs into its text.
TEST(ReportLine, PadsToFifteenColumnsOfWhatIsShown) {
  struct Case {
    std::string name, line;
  } cases[] = {
      {"Z\xC3\xBCrich.tbf", "Z\xC3\xBCrich.tbf     now has logo.\r\n"},  // 10 characters, 11 bytes
      {"\xE6\x97\xA5\xE6\x9C\xAC.tbf", "\xE6\x97\xA5\xE6\x9C\xAC.tbf         now has logo.\r\n"},
      {"Z\xFCrich.tbf", "Z\xFCrich.tbf     now has logo.\r\n"},    // Latin-1: a byte each
      {"bad\xC3(.tbf", "bad\xC3(.tbf      now has logo.\r\n"},     // broken UTF-8: bytes
      {"\xC0\xAF.tbf", "\xC0\xAF.tbf         now has logo.\r\n"},  // overlong: bytes
      {"ABCDEFGHIJK.TBF", "ABCDEFGHIJK.TBF now has logo.\r\n"},
      {"quarterly_invoice.tbf", "quarterly_invoice.tbf now has logo.\r\n"},
      {"Z\xC3\xBCrich_invoice.tbf", "Z\xC3\xBCrich_invoice.tbf now has logo.\r\n"},
  };
  for (const Case& c : cases) {
    Report view, buffer;
    ASSERT_TRUE(AppendReportLine(view, std::string_view(c.name), LogoPasted));
    EXPECT_EQ(view.Text(), c.line) << c.name;
    std::string name = c.name;
    ASSERT_TRUE(AppendReportLine(buffer, name, LogoPasted));
    EXPECT_EQ(buffer.Text(), c.line) << c.name << " from a name buffer";
  }
}

TEST(Report, GrowsLineByLineInOrderAndReleases) {
  Report report;
  EXPECT_TRUE(report.Empty());
  EXPECT_EQ(report.Text(), "");
  std::string expected;
  // Enough lines to force growth well past a first allocation, with the codes taken in rotation.
  for (int i = 0; i < 2000; ++i) {
    std::string name = "F";  // built in steps: g++ 12 -O3 warns falsely on "F" + string
    name += std::to_string(i) + ".TBF";
    std::string padded = name;
    padded.resize(15, ' ');
    OutcomeCode code = static_cast<OutcomeCode>(i % OutcomeCount);
    ASSERT_TRUE(AppendReportLine(report, name, code));
    expected += padded + OutcomeMessages[code] + "\r\n";
  }
  EXPECT_EQ(report.Text(), expected);
  Report moved = std::move(report);
  // Reading the source after the move is deliberate: it must have given up its text and be empty.
  EXPECT_TRUE(report.Empty());
  EXPECT_EQ(moved.Text(), expected);
  moved.Release();
  EXPECT_TRUE(moved.Empty());
  EXPECT_EQ(moved.Text(), "");
}

TEST(Report, RefusedGrowthLeavesTheTextUnchanged) {
  // Declared before the report so that it is destroyed after it, keeping the hooks in place for
  // the report's whole life.
  faults::EngineFaults faults;
  Report report;
  ASSERT_TRUE(report.Append("first line\r\n"));
  int taken = faults.Calls(faults::Kind::Take);
  faults.SetPlan(faults::Kind::Take, [](int) { return faults::Fails(); });
  // Fill the room that is there; the next growth is refused.
  std::string more;
  while (report.Append("x")) more += "x";
  // A higher count shows that the loop ended on a refused request for memory, so refused calls are
  // counted too.
  EXPECT_GT(faults.Calls(faults::Kind::Take), taken);
  std::string name = "LETTER.TBF";
  // Not even one more byte fits now, so the line must be refused whole, leaving no padded name
  // behind.
  EXPECT_FALSE(AppendReportLine(report, name, LogoPasted));
  EXPECT_EQ(report.Text(), "first line\r\n" + more);
  report.Release();
  EXPECT_EQ(faults.BlocksHeld(), 0);
}

TEST(Report, ReserveTakesTheRoomAtOnceSoAppendsNeedNoMemory) {
  faults::EngineFaults faults;
  Report report;
  ASSERT_TRUE(report.Reserve(1000));
  EXPECT_EQ(faults.Calls(faults::Kind::Take), 1);
  faults.SetPlan(faults::Kind::Take, [](int) { return faults::Fails(); });
  // Ten pieces of 100 bytes fill the reserved 1000 exactly; the single byte after them needs a new
  // block and fails.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(report.Append(std::string(100, 'a' + i)));
  EXPECT_FALSE(report.Append("!"));
  EXPECT_EQ(report.Text().size(), 1000u);
  EXPECT_FALSE(report.Reserve(2000));
  EXPECT_EQ(report.Text().size(), 1000u);
}

// The closing line names each reason once, in the order the reasons first come, with how many
// forms it failed; entries without a reason count for nothing.
TEST(NotPastedLineTest, NamesEachReasonWithItsForms) {
  const struct {
    std::vector<int> errors;
    std::string line;
  } cases[] = {
      {{}, ""},
      {{0, 0, 0}, ""},
      {{0, EACCES, 0}, "Not pasted: 1 form: Permission denied."},
      {{EACCES, 0, EACCES, ENOSPC, EACCES},
       "Not pasted: 3 forms: Permission denied; 1 form: No space left on device."},
      {{ENOSPC, EACCES, ENOSPC, EIO},
       "Not pasted: 2 forms: No space left on device; 1 form: Permission denied; "
       "1 form: Input/output error."},
  };
  for (const auto& c : cases) EXPECT_EQ(NotPastedLine(c.errors), c.line);
}

}  // namespace
}  // namespace emb
