// The entry texts of the file list: what each text is, what choosing it gives, and that every
// name a listing writes reads back as the same kind and the same name.
#include "engine/list_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace emb {
namespace {

TEST(ListEntryTest, ChoosingAnEntry) {
  struct Row {
    const char* entry;
    EntryKind kind;
    const char* out;
  } rows[] = {
      {"[-c-]", EntryKind::Drive, "c:"},
      {"[Sub]", EntryKind::Directory, "Sub\\"},
      {"[..]", EntryKind::Directory, "..\\"},
      {"[a]b]", EntryKind::Directory, "a]b\\"},  // up to the last "]"
      {"[./-x-]", EntryKind::Directory, "./-x-\\"},
      {"[-", EntryKind::Directory, "-\\"},  // too short for a drive
      {"[", EntryKind::Directory, "\\"},
      {"LETTER.TBF", EntryKind::File, "LETTER.TBF"},
      {"./[x].tbf", EntryKind::File, "./[x].tbf"},
      {"-c-", EntryKind::File, "-c-"},
      {"", EntryKind::File, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ClassifyEntry(row.entry), row.kind) << row.entry;
    std::string out = "junk";
    EXPECT_EQ(SelectEntry(row.entry, out), row.kind != EntryKind::File) << row.entry;
    EXPECT_EQ(out, row.out) << row.entry;
  }
}

// Names that look like another kind's text are written so that they read back as their own.
TEST(ListEntryTest, NamesReadBackAsTheirOwnKind) {
  struct Row {
    const char* name;
    const char* file;
    const char* directory;
  } rows[] = {
      {"a.tbf", "a.tbf", "[a.tbf]"}, {"[x].tbf", "./[x].tbf", "[[x].tbf]"},
      {"-x-", "-x-", "[./-x-]"},     {"a]b", "a]b", "[a]b]"},
      {"[", "./[", "[[]"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FileEntry(row.name), row.file);
    EXPECT_EQ(ClassifyEntry(FileEntry(row.name)), EntryKind::File) << row.name;
    EXPECT_EQ(DirectoryEntry(row.name), row.directory);
    EXPECT_EQ(ClassifyEntry(DirectoryEntry(row.name)), EntryKind::Directory) << row.name;
  }
  EXPECT_EQ(DriveEntry('c'), "[-c-]");
  std::string out;
  EXPECT_TRUE(SelectEntry(DriveEntry('c'), out));
  EXPECT_EQ(out, "c:");
}

}  // namespace
}  // namespace emb
