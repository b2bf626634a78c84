// The undo journal's records: written as bytes, read back and checked.
#include "engine/journal_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileio.h"
#include "engine/journal_result.h"

namespace emb {

namespace {

constexpr unsigned char Magic[8] = {'E', 'M', 'B', 'J', 'R', 'N', 'L', 0x1A};
constexpr std::uint32_t KindBatch = 1, KindForm = 2, KindEnd = 3, KindFormSameOld = 4;
constexpr std::size_t RecordHead = 12;            // kind, length, header checksum
constexpr std::uint32_t MaxPayload = 512u << 20;  // larger than any area or picture

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void Put64(std::vector<unsigned char>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutBytes(std::vector<unsigned char>& out, std::span<const unsigned char> bytes) {
  Put32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutString(std::vector<unsigned char>& out, const std::string& text) {
  PutBytes(out, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

std::uint32_t Get32(const unsigned char* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// Reads the payload of a record from the front; any read past its end makes it bad.
struct Cursor {
  std::span<const unsigned char> rest;
  bool ok = true;

  const unsigned char* Take(std::size_t n) {
    if (!ok || rest.size() < n) {
      ok = false;
      return nullptr;
    }
    const unsigned char* at = rest.data();
    rest = rest.subspan(n);
    return at;
  }
  std::uint32_t U32() {
    const unsigned char* at = Take(4);
    return at ? Get32(at) : 0;
  }
  std::uint64_t U64() {
    const unsigned char* at = Take(8);
    return at ? (std::uint64_t{Get32(at)} | std::uint64_t{Get32(at + 4)} << 32) : 0;
  }
  std::span<const unsigned char> Bytes() {
    const std::uint32_t n = U32();
    const unsigned char* at = Take(n);
    return at ? std::span<const unsigned char>(at, n) : std::span<const unsigned char>();
  }
  std::string Text() {
    const auto bytes = Bytes();
    return std::string(bytes.begin(), bytes.end());
  }
};

// Starts a record in `out` (cleared): room for its head, filled in by SealRecord.
void BeginRecord(std::vector<unsigned char>& out) {
  out.clear();
  out.resize(RecordHead);
}

void SealRecord(std::vector<unsigned char>& out, std::uint32_t kind) {
  const auto length = static_cast<std::uint32_t>(out.size() - RecordHead);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<unsigned char>(kind >> (8 * i));
    out[4 + i] = static_cast<unsigned char>(length >> (8 * i));
  }
  const std::uint32_t head = Crc32({out.data(), 8});
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<unsigned char>(head >> (8 * i));
  const std::uint32_t whole = Crc32({out.data() + RecordHead, length}, Crc32({out.data(), 8}));
  Put32(out, whole);
}

// Unread: the record could not be read (a read error, no memory): not what the file holds.
enum Step { GotRecord, AtEnd, Torn, Bad, Unread };

inline constexpr std::size_t ReadBlock = std::size_t{1} << 20;

// Reads `count` bytes at `offset` through the reader's block, refilled by one large read when
// they are not all in it; false when they could not be read (a read error, no memory). A record
// larger than the block is read on its own.
bool ReadAt(JournalReader& reader, unsigned char* out, std::size_t count, off_t offset) {
  const auto inBlock = [&reader, count, offset] {
    return offset >= reader.blockAt &&
           static_cast<std::uint64_t>(offset - reader.blockAt) + count <= reader.block.size();
  };
  if (!inBlock()) {
    if (count > ReadBlock) return ReadFully(reader.fd.get(), out, count, offset) == count;
    const std::size_t want =
        static_cast<std::size_t>(std::min<off_t>(ReadBlock, reader.size - offset));
    reader.block.clear();
    try {
      reader.block.resize(want);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const std::size_t got = ReadFully(reader.fd.get(), reader.block.data(), want, offset);
    reader.block.resize(got);
    reader.blockAt = offset;
    if (!inBlock()) return false;
  }
  std::memcpy(out, reader.block.data() + (offset - reader.blockAt), count);
  return true;
}

Step NextRecord(JournalReader& reader) {
  if (reader.at == reader.size) return AtEnd;
  unsigned char head[RecordHead];
  if (reader.size - reader.at < static_cast<off_t>(RecordHead)) return Torn;
  if (!ReadAt(reader, head, RecordHead, reader.at)) return Unread;
  if (Crc32({head, 8}) != Get32(head + 8)) return Bad;
  reader.kind = Get32(head);
  const std::uint32_t length = Get32(head + 4);
  if (length > MaxPayload) return Bad;
  if (reader.size - reader.at < static_cast<off_t>(RecordHead + length + 4)) return Torn;
  try {
    reader.payload.resize(length + 4);
  } catch (const std::bad_alloc&) {
    return Unread;
  }
  if (!ReadAt(reader, reader.payload.data(), length + 4,
              reader.at + static_cast<off_t>(RecordHead)))
    return Unread;
  if (Crc32({reader.payload.data(), length}, Crc32({head, 8})) !=
      Get32(reader.payload.data() + length))
    return Bad;
  reader.payload.resize(length);
  reader.at += static_cast<off_t>(RecordHead + length + 4);
  return GotRecord;
}

bool ParseBatch(std::span<const unsigned char> payload, BatchInfo& batch) {
  Cursor in{payload};
  batch.start = static_cast<std::int64_t>(in.U64());
  batch.folder = in.Text();
  batch.logo.width = static_cast<int>(in.U32());
  batch.logo.height = static_cast<int>(in.U32());
  batch.logo.bytesPerRow = static_cast<int>(in.U32());
  batch.logo.planes = static_cast<int>(in.U32());
  const auto bits = in.Bytes();
  batch.logo.bits.assign(bits.begin(), bits.end());
  return in.ok && in.rest.empty();
}

// `previousOld`: the old bytes of the form record before it, for a record of kind 4.
bool ParseForm(std::span<const unsigned char> payload, std::uint32_t kind,
               std::span<const unsigned char> previousOld, FormRecord& form) {
  Cursor in{payload};
  form.device = in.U64();
  form.inode = in.U64();
  form.position = in.U64();
  form.rowBytes = in.U32();
  form.rows = in.U32();
  form.sizeBefore = in.U64();
  if (const unsigned char* at = in.Take(form.digest.size()))
    std::copy(at, at + form.digest.size(), form.digest.begin());
  form.path = in.Text();
  form.name = in.Text();
  form.old = kind == KindFormSameOld ? previousOld : in.Bytes();
  const std::uint64_t area = std::uint64_t{form.rowBytes} * form.rows;
  return in.ok && in.rest.empty() && form.old.size() <= area && !form.path.empty() &&
         form.path[0] == '/' && form.path.find('\0') == std::string::npos &&
         form.position <= static_cast<std::uint64_t>(INT64_MAX / 2);
}

}  // namespace

void EncodeHead(std::vector<unsigned char>& out) {
  out.insert(out.end(), Magic, Magic + 8);
  Put32(out, JournalVersion);
}

void EncodeBatch(std::vector<unsigned char>& out, std::int64_t start, const std::string& folder,
                 const LogoBitmap& logo) {
  BeginRecord(out);
  Put64(out, static_cast<std::uint64_t>(start));
  PutString(out, folder);
  Put32(out, static_cast<std::uint32_t>(logo.width));
  Put32(out, static_cast<std::uint32_t>(logo.height));
  Put32(out, static_cast<std::uint32_t>(logo.bytesPerRow));
  Put32(out, static_cast<std::uint32_t>(logo.planes));
  PutBytes(out, logo.bits);
  SealRecord(out, KindBatch);
}

void EncodeForm(std::vector<unsigned char>& out, const FormRecord& form, bool sameOld) {
  BeginRecord(out);
  Put64(out, form.device);
  Put64(out, form.inode);
  Put64(out, form.position);
  Put32(out, form.rowBytes);
  Put32(out, form.rows);
  Put64(out, form.sizeBefore);
  out.insert(out.end(), form.digest.begin(), form.digest.end());
  PutString(out, form.path);
  PutString(out, form.name);
  if (!sameOld) PutBytes(out, form.old);
  SealRecord(out, sameOld ? KindFormSameOld : KindForm);
}

void EncodeEnd(std::vector<unsigned char>& out, std::uint32_t forms) {
  BeginRecord(out);
  Put32(out, forms);
  SealRecord(out, KindEnd);
}

int OpenJournalForReading(const std::string& path, JournalReader& reader) {
  reader.fd.reset(Files().openJournal(path.c_str()));
  // A link in a journal's place, or one we may not read, is refused; any other failure (no
  // descriptor free, a read error) says nothing of the journal itself.
  if (!reader.fd) {
    if (errno == ENOENT) return NothingToUndo;
    return errno == ELOOP || errno == EACCES || errno == EPERM ? JournalRefused
                                                                : JournalUnreadable;
  }
  struct stat st {};
  if (Files().statDescriptor(reader.fd.get(), &st) != 0) return JournalUnreadable;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    return JournalRefused;
  reader.size = st.st_size;
  return JournalOk;
}

int WalkJournal(JournalReader& reader, BatchInfo& batch, std::uint32_t& forms, FormVisitor visit,
                void* context) {
  forms = 0;
  reader.at = 0;
  unsigned char head[12];
  reader.block.clear();
  reader.blockAt = 0;
  if (reader.size < 12) return JournalCorrupt;
  if (!ReadAt(reader, head, 12, 0)) return JournalUnreadable;
  const std::uint32_t version = Get32(head + 8);
  if (!std::equal(Magic, Magic + 8, head) || version < 1 || version > JournalVersion)
    return JournalCorrupt;
  reader.at = 12;
  const Step first = NextRecord(reader);
  if (first == Unread) return JournalUnreadable;
  if (first != GotRecord || reader.kind != KindBatch || !ParseBatch(reader.payload, batch))
    return JournalCorrupt;
  FormRecord form;
  std::vector<unsigned char> previousOld;  // of the last form record, for one of kind 4
  // From here on, the first record that does not check ends the walk: the records before it
  // are the batch's, and no form after it was ever written (a form is written only once its
  // record is durable).
  for (;;) {
    switch (NextRecord(reader)) {
      case AtEnd:
        return JournalOk;
      case Torn:
      case Bad:
        return JournalTailDamaged;
      case Unread:
        return JournalUnreadable;
      case GotRecord:
        break;
    }
    if (reader.kind == KindEnd) {
      Cursor in{reader.payload};
      const std::uint32_t count = in.U32();
      if (!in.ok || !in.rest.empty() || count != forms) return JournalTailDamaged;
      return NextRecord(reader) == AtEnd ? JournalOk : JournalCorrupt;
    }
    const bool sameOld = reader.kind == KindFormSameOld && version >= 2 && forms > 0;
    if ((reader.kind != KindForm && !sameOld) ||
        !ParseForm(reader.payload, reader.kind, previousOld, form))
      return JournalTailDamaged;
    if (!sameOld) {
      try {
        previousOld.assign(form.old.begin(), form.old.end());
      } catch (const std::bad_alloc&) {
        return JournalNoMemory;
      }
      form.old = previousOld;
    }
    ++forms;
    if (!visit(context, form)) return JournalNoMemory;
  }
}

}  // namespace emb
