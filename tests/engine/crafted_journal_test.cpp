// Journals made by hand, checksums and all: Undo writes only into the logo area a form's file
// describes now, cuts a file only back into that area, and never sizes its memory by a
// record's numbers; a journal with bytes after its end is never applied.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/digest.h"
#include "engine/journal_format.h"
#include "engine/undo.h"
#include "form_files.h"
#include "journal_support.h"

namespace emb::test {
namespace {

namespace fs = std::filesystem;

using Journal = std::vector<unsigned char>;

void Append(Journal& whole, const Journal& record) {
  whole.insert(whole.end(), record.begin(), record.end());
}

class CraftedJournal : public TempDirTest {
 protected:
  // FORM.TBF (P = 300, B = 3, H = 10) pasted without a journal, and VICTIM, a file that is no
  // form; the record Undo would need to give FORM.TBF its old bytes back.
  void SetUp() override {
    TempDirTest::SetUp();
    WriteBytes("FORM.TBF", original_);
    WriteBytes("VICTIM", victim_);
    ASSERT_EQ(PasteOrView(logo_, "FORM.TBF", Paste, nullptr), LogoPasted);
    pasted_ = ReadBytes("FORM.TBF");
    honest_ = RecordOf("FORM.TBF", 308, 3, 10);
    honest_.old = {original_.data() + 308, 30};
    honest_.sizeBefore = original_.size();
  }
  // A record of `name` as it is now, its digest that of the bytes it holds at the area, so
  // that Undo takes them for the batch's.
  FormRecord RecordOf(const std::string& name, std::uint64_t position, std::uint32_t B,
                      std::uint32_t H) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0);
    FormRecord form;
    form.device = st.st_dev;
    form.inode = st.st_ino;
    form.position = position;
    form.rowBytes = B;
    form.rows = H;
    form.sizeBefore = static_cast<std::uint64_t>(st.st_size);
    const Bytes now = ReadBytes(name);
    const std::uint64_t area = std::uint64_t{B} * H;
    if (position + area <= now.size())
      form.digest = Sha256({now.data() + position, static_cast<std::size_t>(area)});
    form.path = (dir_ / name).string();
    form.name = name;
    return form;
  }
  // The journal of `forms`, with its end record; its path, a name Undo leaves as it is.
  std::string Write(const std::vector<FormRecord>& forms, const Bytes& after = {}) {
    Journal whole, record;
    EncodeHead(whole);
    EncodeBatch(record, 0, dir_.string(), logo_);
    Append(whole, record);
    for (const FormRecord& form : forms) {
      EncodeForm(record, form, false);
      Append(whole, record);
    }
    EncodeEnd(record, static_cast<std::uint32_t>(forms.size()));
    Append(whole, record);
    whole.insert(whole.end(), after.begin(), after.end());
    const std::string path = (dir_ / "crafted.jrnl").string();
    WriteBytes(path, whole);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }

  const Bytes original_ = MakeForm(300, 20, 10);
  const Bytes victim_ = Bytes(600, 0x5A);
  const LogoBitmap logo_ = NumberedPicture(20, 8);
  Bytes pasted_;
  FormRecord honest_;
};

TEST_F(CraftedJournal, RecordNotOfTheFormsOwnAreaChangesNoByte) {
  const Bytes chosen(15, 0xEE);
  struct Case {
    const char* what;
    FormRecord form;
  } cases[] = {
      {"another file, 15 bytes at 0, cut to 20", RecordOf("VICTIM", 0, 16, 1)},
      {"the form, over its width and height", RecordOf("FORM.TBF", 304, 3, 10)},
      {"the form, a row more than its area", RecordOf("FORM.TBF", 308, 3, 11)},
      {"the form, an area of 2^64 bytes", RecordOf("FORM.TBF", 308, 0xFFFFFFFF, 0xFFFFFFFF)},
      {"the form, an area of 256 MB", RecordOf("FORM.TBF", 308, 0x10000, 0x1000)},
      {"the form, cut to 10 bytes", honest_},
      {"the form, old bytes short of an area its file held whole", honest_},
  };
  cases[0].form.old = chosen;
  cases[0].form.sizeBefore = 20;
  cases[1].form.old = cases[2].form.old = chosen;
  cases[5].form.old = {original_.data() + 308, 3};
  cases[5].form.sizeBefore = 10;
  cases[6].form.old = {original_.data() + 308, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report report;
    std::vector<UndoCode> codes;
    ASSERT_EQ(UndoBatch(report, codes, Write({c.form})), JournalOk);
    EXPECT_EQ(codes, std::vector<UndoCode>{UndoChanged});
    EXPECT_EQ(ReadBytes("VICTIM"), victim_);
    EXPECT_EQ(ReadBytes("FORM.TBF"), pasted_);
  }
  // The record as the paste would have written it does give the old bytes back.
  Report report;
  std::vector<UndoCode> codes;
  ASSERT_EQ(UndoBatch(report, codes, Write({honest_})), JournalOk);
  EXPECT_EQ(codes, std::vector<UndoCode>{UndoRestored});
  EXPECT_EQ(ReadBytes("FORM.TBF"), original_);
}

TEST_F(CraftedJournal, BytesAfterTheEndRecordAreNeverApplied) {
  Journal extra;
  EncodeForm(extra, honest_, false);
  const Bytes afters[] = {Bytes{0}, Bytes(extra.begin(), extra.end())};
  for (const Bytes& after : afters) {
    SCOPED_TRACE(after.size());
    Report report;
    std::vector<UndoCode> codes;
    EXPECT_EQ(UndoBatch(report, codes, Write({honest_}, after)), JournalCorrupt);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(ReadBytes("FORM.TBF"), pasted_);
  }
}

}  // namespace
}  // namespace emb::test
