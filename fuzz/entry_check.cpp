// List entry harness: the bytes as a name written as a file and a directory entry, and as an
// entry text chosen as it stands.
#include <string_view>

#include "engine/list_entry.h"
#include "fuzz/form_check.h"

namespace relfuzz {
namespace {

// `out` names `name` (the listing may put "./" before it) and ends in `tail`.
bool NamesIt(std::string_view out, std::string_view name, std::string_view tail) {
  if (!out.ends_with(tail)) return false;
  out.remove_suffix(tail.size());
  return out == name || (out.starts_with("./") && out.substr(2) == name);
}

}  // namespace

std::string CheckEntry(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As an entry text: the kind and what choosing it gives agree.
  std::string out = "stale";
  const emb::EntryKind kind = emb::ClassifyEntry(bytes);
  const bool entered = emb::SelectEntry(bytes, out);
  if (entered != (kind != emb::EntryKind::File)) return "choice disagrees with the kind";
  switch (kind) {
    case emb::EntryKind::File:
      if (out != bytes) return "a file does not give its text";
      break;
    case emb::EntryKind::Drive:
      if (out.size() != 2 || out[0] != bytes[2] || out[1] != ':') return "a drive is not x:";
      break;
    case emb::EntryKind::Directory:
      if (!out.ends_with('\\') ||
          bytes.substr(1, out.size() - 1) != std::string_view(out).substr(0, out.size() - 1))
        return "a directory is not its inner name and a backslash";
      break;
  }

  // As a name: each entry made of it reads back as its own kind and the same name.
  if (bytes.empty()) return "";
  const std::string file = emb::FileEntry(bytes);
  if (emb::ClassifyEntry(file) != emb::EntryKind::File) return "a file entry reads as another kind";
  if (emb::SelectEntry(file, out) || !NamesIt(out, bytes, "")) return "a file entry loses its name";
  const std::string directory = emb::DirectoryEntry(bytes);
  if (emb::ClassifyEntry(directory) != emb::EntryKind::Directory)
    return "a directory entry reads as another kind";
  if (!emb::SelectEntry(directory, out) || !NamesIt(out, bytes, "\\"))
    return "a directory entry loses its name";
  if (!NamesIt(emb::DirectoryEntryName(directory), bytes, ""))
    return "a directory entry's inner name differs";
  const std::string drive = emb::DriveEntry(bytes[0]);
  if (emb::ClassifyEntry(drive) != emb::EntryKind::Drive)
    return "a drive entry reads as another kind";
  if (!emb::SelectEntry(drive, out) || out != std::string{bytes[0], ':'})
    return "a drive entry loses its letter";
  return "";
}

}  // namespace relfuzz
