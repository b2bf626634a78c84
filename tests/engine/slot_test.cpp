// The form file's logo slot and the per-file paste or view, on real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/slot.h"
#include "tests/support/engine_faults.h"
#include "tests/support/fit_reference.h"
#include "form_files.h"

namespace emb::test {
namespace {

// The width counts pixels at one bit each, so 20 pixels need 3 bytes, 16 fit in exactly 2, and
// 32767 need 4096. A width of 0 gives no bytes at all.
TEST(RowBytes, IsWidthInBytesRoundedUp) {
  const int cases[][2] = {{20, 3}, {16, 2}, {1, 1},  {0, 0},       {8, 1},
                          {9, 2},  {17, 3}, {24, 3}, {32767, 4096}};
  for (const auto& c : cases) EXPECT_EQ(RowBytesFor(c[0]), c[1]) << "W = " << c[0];
}

using SlotTest = TempDirTest;

// A negative last keeps the filler's own final byte. With a last of 0 or more the size must be at
// least 1, since back() needs an element.
Bytes Sized(std::size_t size, int last = -1) {
  Bytes bytes = Filler(size);
  if (last >= 0) bytes.back() = static_cast<unsigned char>(last);
  return bytes;
}

// The slot pointer sits at offset 264, low byte first. With P found there, the width is at P + 4,
// the height at P + 6 and the bits begin at P + 8. A 265-byte file holds just the pointer's low
// byte, which is why its last byte alone decides P.
TEST_F(SlotTest, OpenLogoSlotReadsPointerWidthAndHeight) {
  Bytes short265 = Sized(265, 100);  // P = 100 from the last byte; W, H from the filler
  Put16(short265, 104, 20);
  Put16(short265, 106, 2);
  // With P = 400 the width fills bytes 404 and 405, the height 406 and 407, and the bits start at
  // 408. A size of 408 therefore keeps both numbers, while 407 cuts the height in half.
  Bytes endsAtBits = MakeForm(400, 20, 10, 0);
  endsAtBits.resize(408);  // W and H present, bits run past the end
  Bytes endsInHeight = MakeForm(400, 20, 10, 0);
  endsInHeight.resize(407);
  struct Case {
    const char* label;
    Bytes bytes;
    OutcomeCode code;
    int P, W, H, B;
  } cases[] = {
      {"empty file", {}, NoLogoSpace, 0, 0, 0, 0},
      {"264 bytes", Sized(264), NoLogoSpace, 0, 0, 0, 0},
      {"265 bytes, last byte 0", Sized(265, 0), NoLogoSpace, 0, 0, 0, 0},
      {"265 bytes, last byte 100", short265, SlotReady, 100, 20, 2, 3},
      {"pointer 0", MakeForm(0, 0, 0), NoLogoSpace, 0, 0, 0, 0},
      {"pointer past the end", Sized(300), ReadError, -1, 0, 0, 0},
      {"ends inside the height", endsInHeight, ReadError, 400, 0, 0, 0},
      {"ends where the bits begin", endsAtBits, SlotReady, 400, 20, 10, 3},
      {"W = 16", MakeForm(300, 16, 4), SlotReady, 300, 16, 4, 2},
      {"W = 1", MakeForm(300, 1, 4), SlotReady, 300, 1, 4, 1},
      {"W = 0", MakeForm(300, 0, 4), SlotReady, 300, 0, 4, 0},
      {"W = 32767", MakeForm(300, 32767, 1), SlotReady, 300, 32767, 1, 4096},
      {"pointer 32768", MakeForm(32768, 20, 2), SlotReady, 32768, 20, 2, 3},
      {"pointer 65528", MakeForm(65528, 20, 2), SlotReady, 65528, 20, 2, 3},
      {"pointer 65535", MakeForm(65535, 9, 3), SlotReady, 65535, 9, 3, 2},
      {"negative W", MakeForm(300, -8, 4), ReadError, 300, 0, 0, 0},
      {"negative H", MakeForm(300, 8, -1), ReadError, 300, 0, 0, 0},
      {"W = -32768", MakeForm(300, -32768, 4), ReadError, 300, 0, 0, 0},
  };
  // Index 5 is the "pointer past the end" row, so a row inserted above it would shift this patch
  // to the wrong form. The pointer 1000 lies outside the 300 bytes.
  Put16(cases[5].bytes, 264, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes("FORM.TBF", c.bytes);
    faults::EngineFaults counting;
    // Starts as neither -1 nor a likely descriptor, so the value checked afterwards must have been
    // set by the call.
    int fd = 12345;
    SlotGeometry slot;
    EXPECT_EQ(OpenLogoSlot("FORM.TBF", fd, slot), c.code);
    if (c.code == LogoPasted) {
      EXPECT_GE(fd, 0);
      EXPECT_EQ(counting.OpenFiles(), 1);
      EXPECT_EQ(slot.slotPointer, c.P);
      EXPECT_EQ(slot.widthPixels, c.W);
      EXPECT_EQ(slot.rows, c.H);
      EXPECT_EQ(slot.rowBytes, c.B);
      Files().close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      // A P of -1 in the table skips this check. Other failures still expect the pointer that was
      // found, such as 400 when the file ends inside the height.
      if (c.P >= 0) {
        EXPECT_EQ(slot.slotPointer, c.P);
      }
    }
    EXPECT_EQ(counting.OpenFiles(), 0);
  }
}

TEST_F(SlotTest, ReadSlotImageReadsTheAreaTheFormHoldsAndAlwaysCloses) {
  Bytes whole = MakeForm(300, 20, 4);  // B = 3: the 12 bytes at 308
  Bytes endsInside = whole;
  // Holds 11 of the area's 12 bytes. The read must fail as a whole and leave bits empty, not hand
  // out a partial area.
  endsInside.resize(308 + 11);
  struct Case {
    const char* label;
    Bytes bytes;
    OutcomeCode code;
    std::size_t areaBytes;
  } cases[] = {
      {"whole area", whole, SlotReady, 12},
      {"ends one byte inside the area", endsInside, ReadError, 0},
      {"no logo area", MakeForm(0, 0, 0), NoLogoSpace, 0},
      {"zero-width area", MakeForm(300, 0, 4, 0), SlotReady, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes("FORM.TBF", c.bytes);
    faults::EngineFaults counting;
    SlotGeometry slot;
    WorkMemory bits;
    EXPECT_EQ(ReadSlotImage("FORM.TBF", slot, bits), c.code);
    EXPECT_EQ(bits.size(), c.areaBytes);
    if (c.areaBytes != 0) {
      EXPECT_EQ(Bytes(bits.data(), bits.data() + bits.size()),
                Bytes(c.bytes.begin() + 308, c.bytes.begin() + 308 + 12));
    }
    EXPECT_EQ(counting.Calls(faults::Kind::Open), 1);
    EXPECT_EQ(counting.Calls(faults::Kind::Write), 0);
    EXPECT_EQ(counting.OpenFiles(), 0);
    // bits is still in scope and owns its block, so it has to be released before the count of held
    // blocks can reach 0.
    bits.reset();
    EXPECT_EQ(counting.BlocksHeld(), 0);
  }
  // Each case overwrites the same file, so what is on disk now is the form of the last row,
  // unchanged by the read.
  EXPECT_EQ(ReadBytes("FORM.TBF"), cases[3].bytes);

  // Read-only: a form nobody may write can still be looked at, as paste and view cannot.
  WriteBytes("FORM.TBF", whole);
  ASSERT_EQ(chmod("FORM.TBF", 0444), 0);
  // Probes whether the permission bits bind this process. The checks in the else branch mean
  // something only when opening for writing is refused.
  int fd = ::open("FORM.TBF", O_RDWR);
  if (fd >= 0) {
    ::close(fd);  // root: the permission bits stop nobody
  } else {
    SlotGeometry slot;
    WorkMemory bits;
    EXPECT_EQ(ReadSlotImage("FORM.TBF", slot, bits), SlotReady);
    EXPECT_EQ(PasteOrView(NumberedPicture(8, 2), "FORM.TBF", View, nullptr), ReadError);
  }
  ASSERT_EQ(chmod("FORM.TBF", 0644), 0);

  // No memory for the area: OutOfMemory, the file closed.
  faults::EngineFaults refusing;
  // Makes each request for memory fail, so the form opens and its geometry reads, but the area has
  // nowhere to go.
  refusing.SetPlan(faults::Kind::Take, [](int) { return faults::Fails(); });
  SlotGeometry slot;
  WorkMemory bits;
  EXPECT_EQ(ReadSlotImage("FORM.TBF", slot, bits), OutOfMemory);
  EXPECT_FALSE(bits.ok());
  EXPECT_EQ(refusing.OpenFiles(), 0);
}

TEST_F(SlotTest, FilesThatAreNotFormsGiveReadError) {
  ASSERT_EQ(mkdir("DIR.TBF", 0755), 0);
  ASSERT_EQ(mkfifo("PIPE.TBF", 0644), 0);          // must not hang the open
  ASSERT_EQ(symlink("/dev/zero", "ZERO.TBF"), 0);  // a device reads as a form without a slot
  LogoBitmap logo = NumberedPicture(8, 2);
  for (const char* name : {"MISSING.TBF", "DIR.TBF", "PIPE.TBF", "ZERO.TBF", ""}) {
    faults::EngineFaults counting;
    // Both modes run under one counter, so the check after the loop covers a descriptor left open
    // by either.
    for (ApplyMode mode : {Paste, View}) {
      EXPECT_EQ(PasteOrView(logo, name, mode, nullptr), ReadError) << '"' << name << '"';
    }
    EXPECT_EQ(counting.OpenFiles(), 0);
  }
  // A name holding a NUL names no file, least of all the one before the NUL.
  WriteBytes("A.TBF", MakeForm(300, 8, 2));
  Bytes before = ReadBytes("A.TBF");
  // The explicit length of 7 keeps the NUL and the B after it. Without it the string would end at
  // the NUL and name the real form A.TBF.
  EXPECT_EQ(PasteOrView(logo, std::string("A.TBF\0B", 7), Paste, nullptr), ReadError);
  EXPECT_EQ(ReadBytes("A.TBF"), before);
}

TEST_F(SlotTest, NegativeSizeLeavesTheFileUntouched) {
  LogoBitmap logo = NumberedPicture(16, 4);
  for (auto [W, H] : {std::pair{-1, 4}, {16, -1}, {-300, -300}}) {
    // The sizes are stored as signed 16-bit values. Read as unsigned, -300 would become 65236 and
    // pass for a huge area.
    Bytes form = MakeForm(300, static_cast<std::int16_t>(W), static_cast<std::int16_t>(H));
    WriteBytes("NEG.TBF", form);
    faults::EngineFaults counting;
    EXPECT_EQ(PasteOrView(logo, "NEG.TBF", Paste, nullptr), ReadError);
    EXPECT_EQ(counting.Calls(faults::Kind::Write), 0);
    // No block is taken, so the size must be refused before any memory is requested for the area.
    EXPECT_EQ(counting.Calls(faults::Kind::Take), 0);
    EXPECT_EQ(ReadBytes("NEG.TBF"), form);
  }
}

// What the preview last received.
struct PreviewCall {
  int calls = 0;
  // No real call passes -1, whereas 0 is a valid B for the empty area and would hide a missing
  // call.
  int B = -1, H = -1;
  Bytes image;
} preview;

// The span only views memory owned by the caller, and the test compares the image after
// PasteOrView has returned, so the bytes are copied here.
void RecordPreview(void*, std::span<const unsigned char> image, int B, int H) {
  ++preview.calls;
  preview.B = B;
  preview.H = H;
  preview.image.assign(image.begin(), image.end());
}

// Each case runs View first and Paste second on the same file. View must leave the form as
// written, so Paste starts from the original bytes, and both are held to the image from
// ReferenceFit.
TEST_F(SlotTest, PasteWritesExactlyTheAreaAndViewWritesNothing) {
  struct Case {
    const char* label;
    Bytes form;
    // For P = 65528 the bits begin at 65536, which no longer fits in 16 bits. An offset computed
    // in that width would wrap to 0 and overwrite the start of the form.
    std::uint16_t P;
    int W, H, pictureWidth, pictureHeight;
    OutcomeCode code;
  } cases[] = {
      {"fits", MakeForm(300, 20, 10), 300, 20, 10, 16, 4, LogoPasted},
      {"same size", MakeForm(300, 32, 8), 300, 32, 8, 32, 8, LogoPasted},
      {"wider", MakeForm(300, 20, 10), 300, 20, 10, 40, 4, ClippedRight},
      {"taller", MakeForm(300, 20, 10), 300, 20, 10, 8, 30, ClippedBottom},
      {"wider and taller", MakeForm(300, 20, 10), 300, 20, 10, 64, 11, ClippedRightAndBottom},
      {"265-byte form", Sized(265, 100), 100, 20, 2, 13, 2, LogoPasted},
      {"bits past the end of the file", MakeForm(500, 24, 6, 0), 500, 24, 6, 20, 3, LogoPasted},
      {"pointer 65528", MakeForm(65528, 20, 5), 65528, 20, 5, 12, 5, LogoPasted},
      {"pointer 65535", MakeForm(65535, 20, 5), 65535, 20, 5, 12, 9, ClippedBottom},
      {"area over 64 KiB", MakeForm(300, 4096, 200), 300, 4096, 200, 1000, 150, LogoPasted},
      {"empty area", MakeForm(300, 0, 5), 300, 0, 5, 8, 2, ClippedRight},
  };
  // Rows 5 and 6 are patched by index, so the table's order matters here too.
  Put16(cases[5].form, 104, 20);
  Put16(cases[5].form, 106, 2);
  // Cuts the file at 500 + 8, right after the height. None of the area's 3 x 6 = 18 bytes exist
  // yet, so the paste has to lengthen the file.
  cases[6].form.resize(508);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LogoBitmap logo = NumberedPicture(c.pictureWidth, c.pictureHeight);
    Fitted fitted = ReferenceFit(RowBytesFor(c.W), c.H, logo);
    // Holds the table to the reference before the engine runs, so a wrong row is not taken for an
    // engine failure.
    ASSERT_EQ(fitted.code, c.code);
    WriteBytes("FORM.TBF", c.form);
    faults::EngineFaults counting;

    preview = {};
    EXPECT_EQ(PasteOrView(logo, "FORM.TBF", View, RecordPreview), c.code);
    EXPECT_EQ(ReadBytes("FORM.TBF"), c.form);
    EXPECT_EQ(preview.calls, 1);
    EXPECT_EQ(preview.B, RowBytesFor(c.W));
    EXPECT_EQ(preview.H, c.H);
    EXPECT_TRUE(preview.image == fitted.image);
    EXPECT_EQ(counting.Calls(faults::Kind::Write), 0);
    EXPECT_EQ(counting.Calls(faults::Kind::Flush), 0);

    EXPECT_EQ(PasteOrView(logo, "FORM.TBF", Paste, RecordPreview), c.code);
    // The count is not reset after View, so it stays at 1 only if Paste never calls the routine.
    EXPECT_EQ(preview.calls, 1) << "no preview in paste mode";
    EXPECT_TRUE(ReadBytes("FORM.TBF") == Overlaid(c.form, c.P + 8u, fitted.image));
    EXPECT_EQ(counting.OpenFiles(), 0);
    EXPECT_EQ(counting.BlocksHeld(), 0);
  }
}

// Stands for the form on disk when one entry of the file table is replaced on its own.
Bytes memoryForm;

// Behaves like pread on a file: 0 at or past the end, and a short count when fewer bytes remain.
// The first test also keeps the subtraction below it from wrapping around.
ssize_t ReadFromMemory(int, void* buffer, std::size_t count, off_t offset) {
  if (static_cast<std::size_t>(offset) >= memoryForm.size()) return 0;
  count = std::min(count, memoryForm.size() - static_cast<std::size_t>(offset));
  std::copy_n(memoryForm.begin() + offset, count, static_cast<unsigned char*>(buffer));
  return static_cast<ssize_t>(count);
}

// Like pwrite, a write past the end lengthens the form, with zeros in any gap, and the full count
// is reported.
ssize_t WriteToMemory(int, const void* buffer, std::size_t count, off_t offset) {
  const std::size_t end = static_cast<std::size_t>(offset) + count;
  if (memoryForm.size() < end) memoryForm.resize(end);
  std::copy_n(static_cast<const unsigned char*>(buffer), count, memoryForm.begin() + offset);
  return static_cast<ssize_t>(count);
}

// A read or a write replaced alone, by one that never reaches the defaults, still gets every
// position it needs: the entries share no state.
TEST_F(SlotTest, OneFileEntryReplacedAloneServesTheWholePaste) {
  const Bytes form = MakeForm(300, 20, 10);
  const LogoBitmap logo = NumberedPicture(16, 4);
  const Bytes image = ReferenceFit(3, 10, logo).image;
  // Pointer 0 means no logo space, so LogoPasted below proves that the pointer, the sizes and the
  // rest were read from memoryForm.
  const Bytes blank(form.size(), 0);  // no logo space, as the default read would find

  WriteBytes("FORM.TBF", blank);
  memoryForm = form;
  Files().read = ReadFromMemory;
  EXPECT_EQ(PasteOrView(logo, "FORM.TBF", Paste, nullptr), LogoPasted);
  RestoreDefaultSeams();
  // The area lands on disk at 300 + 8 = 308, although the blank file itself gives no such
  // position.
  EXPECT_EQ(ReadBytes("FORM.TBF"), Overlaid(blank, 308, image));

  WriteBytes("FORM.TBF", form);
  memoryForm = form;
  Files().write = WriteToMemory;
  EXPECT_EQ(PasteOrView(logo, "FORM.TBF", Paste, nullptr), LogoPasted);
  RestoreDefaultSeams();
  EXPECT_EQ(memoryForm, Overlaid(form, 308, image));
  // The disk form stays as it was because the write went to memoryForm, while the reads still came
  // from the disk.
  EXPECT_EQ(ReadBytes("FORM.TBF"), form);
}

TEST_F(SlotTest, ViewWithoutPreviewRoutineStillFitsAndCloses) {
  Bytes form = MakeForm(300, 20, 10);
  WriteBytes("FORM.TBF", form);
  faults::EngineFaults counting;
  // The code comes from fitting 40 pixels into a 20-pixel area, so it is the same with no routine
  // to show the result.
  EXPECT_EQ(PasteOrView(NumberedPicture(40, 2), "FORM.TBF", View, nullptr), ClippedRight);
  EXPECT_EQ(ReadBytes("FORM.TBF"), form);
  EXPECT_EQ(counting.OpenFiles(), 0);
}

}  // namespace
}  // namespace emb::test
