// The undo journal's file format: its encoding, and its reader.
//
// Format, version 2. All numbers little-endian.
//     file    = "EMBJRNL" 0x1A, u32 version (2), record...
//     record  = u32 kind, u32 length, u32 crc32(kind, length),
//               payload (length bytes), u32 crc32(kind, length, payload)
//     string  = u32 length, bytes (no NUL in them)
//     kind 1, batch (first, once): i64 start (ns since 1970, UTC), string folder (the current
//             directory of the batch, absolute), i32 width, i32 height, i32 bytes per row,
//             i32 planes, string bits: the picture pasted, as the engine got it.
//     kind 2, form (one per form, in the batch's order, each complete and written before the
//             form's area is): u64 device, u64 inode, u64 position of the area, u32 B, u32 H,
//             u64 file size before the paste, 32 bytes SHA-256 of the B x H bytes written,
//             string path (absolute, as opened), string name (as the report line shows it),
//             string old bytes (the area before the paste; fewer than B x H when the file
//             ended inside its area).
//     kind 4, form whose old bytes are those of the form record before it: kind 2 without
//             the old bytes. The forms of a folder mostly held one logo (or none), so their
//             old areas are kept once, not once a form.
//     kind 3, end (last, once the batch has written every form): u32 number of forms.
// Version 1 is version 2 without kind 4; both are read.
// The bytes written into a form are not kept: they are the picture fitted to the form's B and H
// again, and their digest tells whether that fit still gives exactly what was written.
//
// Reading. Records are read in order. The header checksum guards the length, so a flipped bit
// cannot pass for a shorter or longer record. A journal whose head or batch record does not
// check is corrupt: nothing of it is applied. After the batch record, the first record that
// does not check (cut short by the file's end, a bad checksum, zeros where a record should be,
// a record that does not parse) ends the journal's whole part: the form records before it are
// the batch, and it and everything after it are the journal's damaged tail, never applied.
// That is what a kill or a power loss leaves: a form is written only once its record is
// durable, so no form after the first record that does not check was ever written. Bytes
// after a whole end record make the whole journal corrupt: a batch writes nothing after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

#include "engine/digest.h"
#include "engine/fit.h"
#include "engine/unique_fd.h"

namespace emb {

inline constexpr std::uint32_t JournalVersion = 2;

// What the batch record holds.
struct BatchInfo {
  std::int64_t start = 0;  // ns since 1970, UTC
  std::string folder;
  LogoBitmap logo;
};

// What a form record holds. Read, `old` points into the reader's memory until the next record.
struct FormRecord {
  std::uint64_t device = 0, inode = 0, position = 0, sizeBefore = 0;
  std::uint32_t rowBytes = 0, rows = 0;
  Digest digest{};
  std::string path, name;
  std::span<const unsigned char> old;
};

// Each appends the bytes of one piece to `out` (the records replace what it held; the head is
// appended). They may throw std::bad_alloc.
void EncodeHead(std::vector<unsigned char>& out);
void EncodeBatch(std::vector<unsigned char>& out, std::int64_t start, const std::string& folder,
                 const LogoBitmap& logo);
// `sameOld`: the form's old bytes are those of the form record before it, and are left out.
void EncodeForm(std::vector<unsigned char>& out, const FormRecord& form, bool sameOld);
void EncodeEnd(std::vector<unsigned char>& out, std::uint32_t forms);

// An open journal being read.
struct JournalReader {
  UniqueFd fd;
  off_t size = 0;
  off_t at = 0;
  std::uint32_t kind = 0;
  std::vector<unsigned char> payload;
  // The journal is read in large blocks: the bytes from `blockAt` on, as read last.
  std::vector<unsigned char> block;
  off_t blockAt = 0;
};

// Opens a journal for reading when it may be applied: a plain file (not a link) of ours that
// nobody else may write. JournalOk, NothingToUndo (no such file) or JournalRefused.
int OpenJournalForReading(const std::string& path, JournalReader& reader);

// Told of each complete form record in order; false stops the walk for lack of memory.
using FormVisitor = bool (*)(void* context, const FormRecord& form);

// Reads the journal from its start, checking every record; `visit` gets each whole form record
// in order, up to the first one that does not check. JournalOk; JournalTailDamaged when such a
// record ended the walk (`forms` counts the whole ones before it); JournalCorrupt or
// JournalNoMemory.
int WalkJournal(JournalReader& reader, BatchInfo& batch, std::uint32_t& forms, FormVisitor visit,
                void* context);

// The same with any callable taking a FormRecord and giving a bool.
template <typename OnForm>
int Walk(JournalReader& reader, BatchInfo& batch, std::uint32_t& forms, OnForm&& onForm) {
  return WalkJournal(
      reader, batch, forms,
      [](void* context, const FormRecord& form) { return (*static_cast<OnForm*>(context))(form); },
      &onForm);
}

}  // namespace emb
