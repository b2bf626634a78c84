// The undo journal and Undo over real forms in a temporary folder: byte-exact restores, forms
// changed or replaced since left alone, torn and damaged journals, journals not ours alone.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/digest.h"
#include "engine/journal.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "tests/support/engine_faults.h"
#include "form_files.h"
#include "journal_support.h"

namespace emb::test {
namespace {

namespace fs = std::filesystem;

TEST(Digests, KnownValues) {
  auto bytes = [](std::string_view text) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()),
                                          text.size());
  };
  EXPECT_EQ(Crc32(bytes("123456789")), 0xCBF43926u);
  struct Case {
    std::string text;  // a 56-byte text needs a second padding block, 64 bytes a whole one
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) {
    const Digest digest = Sha256(bytes(c.text));
    std::string hex;
    for (unsigned char b : digest)
      hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex, c.hex) << c.text.size() << " bytes";
  }
}

// Each record's end in a journal's bytes, the batch record's first.
std::vector<std::size_t> RecordEnds(const Bytes& whole) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 12; at + 12 <= whole.size();) {
    const std::size_t length = whole[at + 4] | whole[at + 5] << 8 | whole[at + 6] << 16;
    at += 12 + length + 4;
    ends.push_back(at);
  }
  return ends;
}

// Copies of `part` in `whole` that do not overlap: a byte beside a copy that happens to equal
// its own (a checksum's, say) makes no second one.
std::size_t Occurrences(const Bytes& whole, const Bytes& part) {
  std::size_t found = 0;
  for (auto at = whole.begin();
       (at = std::search(at, whole.end(), part.begin(), part.end())) != whole.end();
       at += static_cast<std::ptrdiff_t>(part.size()))
    ++found;
  return found;
}

class UndoTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    state_ = (dir_ / "state").string();
    folder_ = state_ + "/emblazer";
    home_ = std::make_unique<StateHome>(state_);
  }
  void TearDown() override {
    home_.reset();
    TempDirTest::TearDown();
  }
  // Three forms of different areas; the last one's area runs past its end, so a paste makes
  // it longer.
  void MakeForms() {
    Bytes third = MakeForm(300, 24, 6, 0);
    third.resize(third.size() - 10);
    const std::vector<Bytes> forms = {MakeForm(300, 20, 10), MakeForm(270, 40, 3), third};
    for (std::size_t i = 0; i < forms.size(); ++i) {
      WriteBytes(names_[i], forms[i]);
      original_.push_back(forms[i]);
    }
  }
  std::vector<Bytes> Now() const {
    std::vector<Bytes> now;
    for (const auto& name : names_) now.push_back(ReadBytes(name));
    return now;
  }
  std::vector<std::string> Journals(const char* suffix) const {
    std::vector<std::string> found;
    if (!fs::exists(folder_)) return found;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().extension() == suffix) found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  // The batch's journal under a name that Undo leaves as it is, so that it may be applied again.
  std::string SetJournalAside() const {
    const std::string path = Journals(".journal").at(0) + ".kept";
    fs::rename(Journals(".journal").at(0), path);
    return path;
  }
  // Also holds Undo's codes to its lines: one each, in order, the line ending in its text. The
  // line that says the journal ends in damage is taken off `lines` into `damaged_`.
  int Undo(std::vector<std::string>& lines, const std::string& path = {}) {
    Report report;
    UndoForms forms;
    const int result = UndoBatch(report, forms, path);
    const std::vector<UndoCode>& codes = forms.codes;
    lines = Lines(report);
    damaged_ = !lines.empty() && lines.back() == DamagedTailText;
    if (damaged_) lines.pop_back();
    EXPECT_EQ(damaged_, forms.endsInDamage);
    EXPECT_EQ(codes.size(), lines.size());
    for (std::size_t i = 0; i < std::min(codes.size(), lines.size()); ++i)
      EXPECT_TRUE(lines[i].ends_with(UndoTexts[codes[i]])) << lines[i];
    return result;
  }

  std::string state_, folder_;
  bool damaged_ = false;  // the last Undo's report ended in the damaged tail's line
  std::unique_ptr<StateHome> home_;
  std::vector<std::string> names_ = {"A.TBF", "B.TBF", "C.TBF"};
  std::vector<Bytes> original_;
  LogoBitmap first_ = NumberedPicture(20, 8);
  LogoBitmap second_ = NumberedPicture(30, 12);
};

TEST_F(UndoTest, TwoUndosGiveBackTwoBatchesByteForByte) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  const std::vector<Bytes> afterFirst = Now();
  ASSERT_NE(afterFirst, original_);
  ASSERT_EQ(JournaledPaste(names_, second_), JournalOk);
  ASSERT_NE(Now(), afterFirst);
  EXPECT_TRUE(CanUndo());

  std::vector<std::string> lines;
  ASSERT_EQ(Undo(lines), JournalOk);
  EXPECT_EQ(Now(), afterFirst);
  const std::vector<std::string> restored = {UndoLine("A.TBF", UndoRestored),
                                             UndoLine("B.TBF", UndoRestored),
                                             UndoLine("C.TBF", UndoRestored)};
  EXPECT_EQ(lines, restored);
  ASSERT_EQ(Undo(lines), JournalOk);
  EXPECT_EQ(Now(), original_);  // the longer form is cut back to its old length too
  EXPECT_EQ(lines, restored);

  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(Undo(lines), NothingToUndo);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(Journals(".undone").size(), 2u);

  // An undo named again finds the old bytes in place and writes nothing wrong.
  ASSERT_EQ(Undo(lines, Journals(".undone").front()), JournalOk);
  EXPECT_EQ(Now(), original_);
  EXPECT_EQ(lines, restored);
}

// A journal named by a bare name, in the current folder: once undone, its new name is made
// durable in that folder.
TEST_F(UndoTest, JournalNamedInTheCurrentFolderIsUndoneDurably) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  fs::rename(Journals(".journal").at(0), "named.journal");
  std::vector<std::string> lines;
  std::vector<std::string> flushed;
  {
    faults::EngineFaults faults;
    ASSERT_EQ(Undo(lines, "named.journal"), JournalOk);
    flushed = faults.FlushedFiles();
  }
  EXPECT_EQ(Now(), original_);
  EXPECT_TRUE(fs::exists("named.undone"));
  const std::string here = fs::current_path().filename().string();
  EXPECT_NE(std::find(flushed.begin(), flushed.end(), here), flushed.end());
}

// An undo's line puts its text where the paste's line of the same form did: a name of 15
// characters or more keeps one space, and a UTF-8 name is padded by its characters.
TEST_F(UndoTest, UndoLinesLineUpWithTheirPasteLines) {
  const std::vector<std::string> names = {"Z\xC3\xBCrich.tbf", "ABCDEFGHIJK.TBF",
                                          "A-LONGER-NAME-OF-A-FORM.TBF", "B.TBF"};
  std::vector<ListEntry> entries;
  for (const std::string& name : names) {
    WriteBytes(name, MakeForm(300, 20, 10));
    entries.push_back({name, true});
  }
  Report pasted;
  ASSERT_EQ(BatchPaste(entries, false, first_, pasted), BatchDone);
  std::vector<std::string> lines;
  ASSERT_EQ(Undo(lines), JournalOk);
  ASSERT_EQ(lines.size(), names.size());
  const std::vector<std::string> pasteLines = Lines(pasted);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(pasteLines[i] + "\r\n", ReportLine(names[i], LogoPasted));
    EXPECT_EQ(lines[i], UndoLine(names[i], UndoRestored));
    const std::size_t textAt = pasteLines[i].size() - std::strlen(OutcomeTexts[LogoPasted]);
    EXPECT_EQ(lines[i].substr(0, textAt), pasteLines[i].substr(0, textAt)) << names[i];
  }
}

TEST_F(UndoTest, StateFolderAndJournalAreOursAloneAndTheNewestAreKept) {
  MakeForms();
  // A folder left open to everybody is closed before a journal goes into it.
  ASSERT_EQ(::mkdir(state_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(folder_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  const LogoBitmap logos[] = {first_, second_};
  for (int i = 0; i < KeptJournals + 3; ++i)
    ASSERT_EQ(JournaledPaste({"A.TBF"}, logos[i % 2]), JournalOk);
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const auto kept = Journals(".journal");
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(KeptJournals));
  for (const auto& path : kept) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
  }
  std::vector<JournalInfo> list;
  ASSERT_EQ(ListJournals(list), JournalOk);
  ASSERT_EQ(list.size(), kept.size());
  EXPECT_EQ(list.back().forms, 1u);
  EXPECT_EQ(list.back().folder, fs::current_path().string());
  EXPECT_FALSE(list.back().undone);
  EXPECT_LE(list.front().start, list.back().start);
  EXPECT_EQ(list.back().path, kept.back());
}

TEST_F(UndoTest, NothingPastedLeavesNoJournal) {
  WriteBytes("NOSLOT.TBF", MakeForm(0, 0, 0));
  ASSERT_EQ(JournaledPaste({"NOSLOT.TBF", "MISSING.TBF"}, first_), JournalOk);
  EXPECT_FALSE(CanUndo());
  std::vector<std::string> lines;
  EXPECT_EQ(Undo(lines), NothingToUndo);
}

// What happens to the middle form after the paste, and the line its undo gets; the other two
// forms are restored all the same.
TEST_F(UndoTest, FormChangedOrReplacedSinceIsLeftAlone) {
  struct Case {
    const char* what;
    void (*change)(const std::string& name);
    int code;
  } cases[] = {
      {"one byte of the area changed",
       [](const std::string& name) {
         Bytes bytes = ReadBytes(name);
         bytes[270 + 8 + 7] ^= 0x10;
         WriteBytes(name, bytes);
       },
       UndoChanged},
      {"the area cut off", [](const std::string& name) { fs::resize_file(name, 275); },
       UndoChanged},
      {"deleted", [](const std::string& name) { fs::remove(name); }, UndoReplaced},
      {"replaced by a copy",
       [](const std::string& name) {
         fs::copy_file(name, "COPY");
         fs::rename("COPY", name);
       },
       UndoReplaced},
      {"renamed, another put in its place",
       [](const std::string& name) {
         fs::rename(name, "MOVED");
         WriteBytes(name, ReadBytes("MOVED"));
       },
       UndoReplaced},
      {"a link to a copy in its place",
       [](const std::string& name) {
         fs::copy_file(name, "MOVED");
         fs::remove(name);
         fs::create_symlink("MOVED", name);
       },
       UndoReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    original_.clear();
    MakeForms();
    ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
    c.change(names_[1]);
    const Bytes changed = fs::exists(names_[1]) ? ReadBytes(names_[1]) : Bytes{};
    const Bytes moved = fs::exists("MOVED") ? ReadBytes("MOVED") : Bytes{};

    std::vector<std::string> lines;
    ASSERT_EQ(Undo(lines), JournalOk);
    EXPECT_EQ((std::vector<std::string>{UndoLine("A.TBF", UndoRestored), UndoLine("B.TBF", c.code),
                                        UndoLine("C.TBF", UndoRestored)}),
              lines);
    EXPECT_EQ(ReadBytes(names_[0]), original_[0]);
    EXPECT_EQ(ReadBytes(names_[2]), original_[2]);
    EXPECT_EQ(fs::exists(names_[1]) ? ReadBytes(names_[1]) : Bytes{}, changed);
    EXPECT_EQ(fs::exists("MOVED") ? ReadBytes("MOVED") : Bytes{}, moved);
  }
}

// A write cut short leaves the new bytes up to some point and the old ones after it (or, on a
// power cut, any mix of the two): the batch's own, restored.
TEST_F(UndoTest, AreaTornByACutWriteIsRestored) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  const Bytes pasted = ReadBytes(names_[0]);
  const std::size_t at = 308, area = 30;
  // Named by its path, an undo may be repeated; renamed first, it stays where it is.
  const std::string journal = SetJournalAside();
  for (std::size_t cut = 0; cut <= area; ++cut) {
    Bytes torn = original_[0];
    std::copy(pasted.begin() + at, pasted.begin() + at + cut, torn.begin() + at);
    WriteBytes(names_[0], torn);
    std::vector<std::string> lines;
    ASSERT_EQ(Undo(lines, journal), JournalOk);
    ASSERT_EQ(ReadBytes(names_[0]), original_[0]) << "cut after " << cut << " bytes";
    EXPECT_EQ(lines.at(0), UndoLine("A.TBF", UndoRestored));
  }
  // Old and new bytes, with one byte that is neither: not the batch's.
  Bytes mixed = pasted;
  std::copy(original_[0].begin() + at, original_[0].begin() + at + 10, mixed.begin() + at);
  mixed[at + 20] = static_cast<unsigned char>(~(pasted[at + 20] | original_[0][at + 20]));
  WriteBytes(names_[0], mixed);
  std::vector<std::string> lines;
  ASSERT_EQ(Undo(lines, journal), JournalOk);
  EXPECT_EQ(ReadBytes(names_[0]), mixed);
  EXPECT_EQ(lines.at(0), UndoLine("A.TBF", UndoChanged));
}

TEST_F(UndoTest, JournalCutInsideItsLastRecordGivesBackTheFormsBefore) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  const std::vector<Bytes> pasted = Now();
  const std::string journal = SetJournalAside();
  const Bytes whole = ReadBytes(journal);
  // The end record last, the last form's record before it.
  const std::vector<std::size_t> ends = RecordEnds(whole);
  ASSERT_EQ(ends.size(), 5u);  // batch, three forms, end
  const std::size_t endRecord = ends[3], lastForm = ends[2];
  for (std::size_t cut = lastForm; cut < whole.size(); ++cut) {
    WriteBytes(journal, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (std::size_t i = 0; i < names_.size(); ++i) WriteBytes(names_[i], pasted[i]);
    std::vector<std::string> lines;
    ASSERT_EQ(Undo(lines, journal), JournalOk) << "cut at " << cut;
    const bool lastComplete = cut >= endRecord;
    ASSERT_EQ(lines.size(), lastComplete ? 3u : 2u) << "cut at " << cut;
    // A record cut short is the journal's damaged tail, and the report says so.
    EXPECT_EQ(damaged_, cut != lastForm && cut != endRecord) << "cut at " << cut;
    EXPECT_EQ(ReadBytes(names_[0]), original_[0]);
    EXPECT_EQ(ReadBytes(names_[1]), original_[1]);
    EXPECT_EQ(ReadBytes(names_[2]), lastComplete ? original_[2] : pasted[2]) << "cut at " << cut;
  }
}

TEST_F(UndoTest, FormsThatHeldTheSameAreaShareOneCopyOfItInTheJournal) {
  // A, B and D, E hold one area; C another: the journal keeps A's area twice (for A, and again
  // for D after C's), C's once, and still gives every form its own bytes back.
  const Bytes same = MakeForm(300, 20, 10);
  Bytes other = same;
  std::fill(other.begin() + 308, other.begin() + 338, 0x5A);
  const std::vector<std::string> names = {"A.TBF", "B.TBF", "C.TBF", "D.TBF", "E.TBF"};
  const std::vector<Bytes> original = {same, same, other, same, same};
  for (std::size_t i = 0; i < names.size(); ++i) WriteBytes(names[i], original[i]);
  auto now = [&names] {
    std::vector<Bytes> forms;
    for (const auto& name : names) forms.push_back(ReadBytes(name));
    return forms;
  };
  ASSERT_EQ(JournaledPaste(names, first_), JournalOk);
  const std::vector<Bytes> pasted = now();
  const std::string journal = SetJournalAside();
  const Bytes whole = ReadBytes(journal);
  EXPECT_EQ(Occurrences(whole, Bytes(same.begin() + 308, same.begin() + 338)), 2u);
  EXPECT_EQ(Occurrences(whole, Bytes(other.begin() + 308, other.begin() + 338)), 1u);

  // Cut anywhere after its first form record, it gives back the forms whose records are whole.
  const std::vector<std::size_t> ends = RecordEnds(whole);
  ASSERT_EQ(ends.size(), 7u);  // batch, five forms, end
  for (std::size_t cut = ends[1]; cut <= whole.size(); ++cut) {
    WriteBytes(journal, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    for (std::size_t i = 0; i < names.size(); ++i) WriteBytes(names[i], pasted[i]);
    std::vector<std::string> lines;
    ASSERT_EQ(Undo(lines, journal), JournalOk) << "cut at " << cut;
    const std::size_t complete = static_cast<std::size_t>(
        std::upper_bound(ends.begin() + 1, ends.begin() + 6, cut) - (ends.begin() + 1));
    ASSERT_EQ(lines.size(), complete) << "cut at " << cut;
    EXPECT_EQ(damaged_, std::find(ends.begin(), ends.end(), cut) == ends.end()) << cut;
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(ReadBytes(names[i]), i < complete ? original[i] : pasted[i])
          << names[i] << ", cut at " << cut;
  }
  // A flipped bit in any form record is never applied, nor any record after it; the records
  // before it are, and the report says the journal ends in damage.
  for (std::size_t at = ends[0]; at < ends[5]; ++at) {
    Bytes flipped = whole;
    flipped[at] ^= static_cast<unsigned char>(1 << (at % 8));
    WriteBytes(journal, flipped);
    for (std::size_t i = 0; i < names.size(); ++i) WriteBytes(names[i], pasted[i]);
    std::vector<std::string> lines;
    ASSERT_EQ(Undo(lines, journal), JournalOk) << "bit flipped in byte " << at;
    const std::size_t whole =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin() - 1);
    EXPECT_TRUE(damaged_) << "bit flipped in byte " << at;
    ASSERT_EQ(lines.size(), whole) << "bit flipped in byte " << at;
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(ReadBytes(names[i]), i < whole ? original[i] : pasted[i])
          << names[i] << ", bit flipped in byte " << at;
  }
}

// The journals kept from before forms could share their old bytes (version 1) still apply; one
// of a version to come does not, nor a record sharing them in a journal of the first version.
TEST_F(UndoTest, JournalsOfTheFirstVersionStillApply) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  const std::vector<Bytes> pasted = Now();
  const std::string journal = SetJournalAside();
  const Bytes whole = ReadBytes(journal);
  ASSERT_EQ(whole.at(8), 2);
  for (const unsigned char version : {1, 3, 0}) {
    Bytes changed = whole;
    changed[8] = version;
    WriteBytes(journal, changed);
    for (std::size_t i = 0; i < names_.size(); ++i) WriteBytes(names_[i], pasted[i]);
    std::vector<std::string> lines;
    EXPECT_EQ(Undo(lines, journal), version == 1 ? JournalOk : JournalCorrupt) << int{version};
    EXPECT_EQ(Now(), version == 1 ? original_ : pasted) << int{version};
  }

  const std::vector<std::string> twins = {"A.TBF", "B.TBF"};
  WriteBytes("B.TBF", ReadBytes("A.TBF"));
  ASSERT_EQ(JournaledPaste(twins, second_), JournalOk);
  const std::vector<Bytes> shared = {ReadBytes("A.TBF"), ReadBytes("B.TBF")};
  Bytes first = ReadBytes(Journals(".journal").back());
  first[8] = 1;
  WriteBytes(Journals(".journal").back(), first);
  // That record does not parse: the journal ends in damage there, after A.
  std::vector<std::string> lines;
  EXPECT_EQ(Undo(lines, Journals(".journal").back()), JournalOk);
  EXPECT_TRUE(damaged_);
  EXPECT_EQ(lines, std::vector<std::string>{UndoLine("A.TBF", UndoRestored)});
  EXPECT_EQ(ReadBytes("B.TBF"), shared[1]);
}

TEST_F(UndoTest, JournalWithAFlippedBitIsNeverApplied) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  const std::vector<Bytes> pasted = Now();
  const std::string journal = SetJournalAside();
  const Bytes whole = ReadBytes(journal);
  const std::vector<std::size_t> ends = RecordEnds(whole);
  ASSERT_EQ(ends.size(), 5u);  // batch, three forms, end
  for (std::size_t at = 0; at < whole.size(); ++at) {
    Bytes flipped = whole;
    flipped[at] ^= static_cast<unsigned char>(1 << (at % 8));
    WriteBytes(journal, flipped);
    for (std::size_t i = 0; i < names_.size(); ++i) WriteBytes(names_[i], pasted[i]);
    std::vector<std::string> lines;
    const int result = Undo(lines, journal);
    if (at < ends[0]) {  // the head or the batch record: nothing of it is used
      ASSERT_EQ(result, JournalCorrupt) << "bit flipped in byte " << at;
      EXPECT_TRUE(lines.empty());
      ASSERT_EQ(Now(), pasted) << "bit flipped in byte " << at;
      continue;
    }
    // A later record: it and those after it are not applied, those before it are.
    ASSERT_EQ(result, JournalOk) << "bit flipped in byte " << at;
    EXPECT_TRUE(damaged_) << "bit flipped in byte " << at;
    const std::size_t applied =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin() - 1);
    ASSERT_EQ(lines.size(), applied) << "bit flipped in byte " << at;
    for (std::size_t i = 0; i < names_.size(); ++i)
      ASSERT_EQ(ReadBytes(names_[i]), i < applied ? original_[i] : pasted[i])
          << names_[i] << ", bit flipped in byte " << at;
  }
  // Found as the newest, a journal whose batch record is damaged is put aside and the Undo
  // after it goes one batch further back.
  for (std::size_t i = 0; i < names_.size(); ++i) WriteBytes(names_[i], pasted[i]);
  const std::string active = journal.substr(0, journal.size() - std::strlen(".kept"));
  fs::rename(journal, active);
  WriteBytes(active, whole);
  EXPECT_EQ(JournaledPaste(names_, second_), JournalOk);
  Bytes bad = ReadBytes(Journals(".journal").back());
  bad[20] ^= 1;
  WriteBytes(Journals(".journal").back(), bad);
  std::vector<std::string> lines;
  EXPECT_EQ(Undo(lines), JournalCorrupt);
  EXPECT_EQ(Journals(".damaged").size(), 1u);
  EXPECT_EQ(NewestActive(folder_), active);
  EXPECT_TRUE(CanUndo());
}

TEST_F(UndoTest, JournalNotOursAloneIsRefused) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  const std::vector<Bytes> pasted = Now();
  const std::string journal = Journals(".journal").at(0);
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
    bool link;
  } cases[] = {
      {"group may write", 0620, false, false},
      {"others may write", 0606, false, false},
      {"owned by another user", 0600, true, false},
      {"a link to a journal", 0600, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = journal;
    ASSERT_EQ(::chmod(journal.c_str(), c.mode), 0);
    if (c.otherOwner) {
      if (::geteuid() != 0) continue;  // only root can give a file away
      ASSERT_EQ(::chown(journal.c_str(), 4321, 4321), 0);
    }
    if (c.link) {
      path = (dir_ / "LINK.journal").string();
      fs::create_symlink(journal, path);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(Undo(lines, path), JournalRefused);
    EXPECT_EQ(Now(), pasted);
    ASSERT_EQ(::chown(journal.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
    if (c.link) fs::remove(path);
  }
}

TEST_F(UndoTest, WriteOrFlushThatFailsIsTheFormsLine) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  std::vector<std::string> lines;
  {
    faults::EngineFaults faults;
    // B's write, however the forms restored at once interleave.
    faults.AtCallOn("B.TBF", faults::Kind::Write, 1, faults::Fails(EIO));
    ASSERT_EQ(Undo(lines), JournalOk);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{UndoLine("A.TBF", UndoRestored),
                                             UndoLine("B.TBF", UndoWriteError),
                                             UndoLine("C.TBF", UndoRestored)}));
  EXPECT_EQ(ReadBytes(names_[0]), original_[0]);
  EXPECT_NE(ReadBytes(names_[1]), original_[1]);
}

TEST_F(UndoTest, StateFolderThatCannotBeMadeChangesNoForm) {
  MakeForms();
  WriteBytes("FILE", Bytes{1, 2, 3});
  StateHome blocked((dir_ / "FILE").string());  // a file where the folder must go
  EXPECT_EQ(JournaledPaste(names_, first_), JournalNoFolder);
  EXPECT_EQ(Now(), original_);
  EXPECT_FALSE(CanUndo());
}

// The paste made C longer (its area ran past its end). A power loss can keep C's new size but
// not the bytes written past its old end, which read as zeros; some of them may have made it.
// Each such state, with the area before the old end old or new, is the batch's own: restored.
TEST_F(UndoTest, GrownFormWithZerosForItsNewBytesIsRestored) {
  MakeForms();
  ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
  const Bytes pasted = ReadBytes(names_[2]);
  const std::size_t oldEnd = original_[2].size();
  ASSERT_GT(pasted.size(), oldEnd);
  const std::string journal = SetJournalAside();
  auto undoWith = [&](const Bytes& state, std::vector<std::string>& lines) {
    WriteBytes(names_[2], state);
    for (std::size_t i = 0; i < 2; ++i) WriteBytes(names_[i], original_[i]);
    return Undo(lines, journal);
  };
  for (const bool oldFront : {false, true}) {
    for (std::size_t landed = 0; landed < pasted.size() - oldEnd; ++landed) {
      Bytes state = pasted;
      if (oldFront) std::copy(original_[2].begin() + 308, original_[2].end(), state.begin() + 308);
      std::fill(state.begin() + static_cast<std::ptrdiff_t>(oldEnd + landed), state.end(), 0);
      std::vector<std::string> lines;
      ASSERT_EQ(undoWith(state, lines), JournalOk);
      EXPECT_EQ(lines.at(2), UndoLine("C.TBF", UndoRestored)) << landed << " bytes landed";
      ASSERT_EQ(ReadBytes(names_[2]), original_[2]) << landed << " bytes landed";
    }
  }
  // A byte past the old end that is neither zero nor the new one is not the batch's.
  Bytes other = pasted;
  std::fill(other.begin() + static_cast<std::ptrdiff_t>(oldEnd), other.end(), 0);
  other.back() = static_cast<unsigned char>(pasted.back() == 1 ? 2 : 1);
  std::vector<std::string> lines;
  ASSERT_EQ(undoWith(other, lines), JournalOk);
  EXPECT_EQ(lines.at(2), UndoLine("C.TBF", UndoChanged));
  EXPECT_EQ(ReadBytes(names_[2]), other);
}

}  // namespace
}  // namespace emb::test
