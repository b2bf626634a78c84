// The file list's entry texts: the one place that says how a file, a directory and a drive are
// written and read back.
#include "engine/list_entry.h"

namespace emb {

// Writes files, directories and drives as list texts and turns a chosen text back into a name or
// prefix. SelectEntry relies on ClassifyEntry, whose length test for drives guarantees that the
// third character exists when it is read.
EntryKind ClassifyEntry(std::string_view text) {
  if (text.empty() || text[0] != '[') return EntryKind::File;
  if (text.size() >= 3 && text[1] == '-') return EntryKind::Drive;
  return EntryKind::Directory;
}

std::string FileEntry(std::string_view name) {
  // The name must not be empty, since front() has no check; "[x" becomes "./[x" and so still
  // classifies as a file.
  return name.front() == '[' ? "./" + std::string(name) : std::string(name);
}

std::string DirectoryEntry(std::string_view name) {
  return (name.front() == '-' ? "[./" : "[") + std::string(name) + "]";
}

std::string DriveEntry(char letter) { return std::string("[-") + letter + "-]"; }

std::string_view DirectoryEntryName(std::string_view text) {
  std::size_t open = text.find('[');
  if (open == std::string_view::npos) return text;
  std::string_view name = text.substr(open + 1);
  // Searching from the end keeps brackets inside the name: "[a]b]" gives "a]b".
  std::size_t close = name.rfind(']');
  return close == std::string_view::npos ? name : name.substr(0, close);
}

bool SelectEntry(std::string_view text, std::string& out) {
  switch (ClassifyEntry(text)) {
    case EntryKind::Drive:
      out.assign(1, text[2]);
      out += ':';
      return true;
    case EntryKind::Directory:
      out.assign(DirectoryEntryName(text));
      out += '\\';
      return true;
    case EntryKind::File:
      break;
  }
  out.assign(text);
  return false;
}

}  // namespace emb
