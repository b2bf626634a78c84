// The texts of a file list's entries, told apart by their text alone:
//   a file        NAME, or ./NAME when the name itself begins with "["
//   a directory   [NAME], or [./NAME] when the name itself begins with "-"
//   a drive       [-x-]
// A file thus never begins with "[" and a directory never with "[-", so a listed name can never
// be taken for another kind; the "./" forms still name the same file or directory.
#pragma once

#include <string>
#include <string_view>

namespace emb {

enum class EntryKind { File, Directory, Drive };

// One entry of the file list as it stands, in one of the texts above, and whether the user
// selected it.
struct ListEntry {
  std::string text;
  bool selected = false;
};

// Which kind of entry `text` is. Any text not beginning with "[" (the empty one too) is a file;
// "[-" and at least one more character is a drive (its letter the third); any other text
// beginning with "[" is a directory.
EntryKind ClassifyEntry(std::string_view text);

// The entry texts a listing shows for a file, a directory and a drive letter. `name` is not
// empty.
std::string FileEntry(std::string_view name);
std::string DirectoryEntry(std::string_view name);
std::string DriveEntry(char letter);
// The entry of the parent directory, listed everywhere but at the root.
inline constexpr char ParentEntry[] = "[..]";

// The name inside a directory entry: from after its first "[" up to its last "]", so that a
// directory named a]b, listed as [a]b], gives a]b back.
std::string_view DirectoryEntryName(std::string_view text);

// What choosing an entry gives, as the next listing's directory prefix: a directory as its name
// and "\", a drive as its letter and ":" (true); a file as its name, the text itself (false).
bool SelectEntry(std::string_view text, std::string& out);

}  // namespace emb
