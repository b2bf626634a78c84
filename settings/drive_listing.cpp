// Listing through a Wine prefix's drive map, on top of the host listing.
#include "settings/drive_listing.h"

#include <algorithm>
#include <string>

#include "engine/list_entry.h"
#include "settings/dos_name.h"

namespace emb {
namespace {

// Whether the user could enter this directory entry by a DOS path; files are opened by their
// bare names on the host and are always kept.
bool Enterable(const std::string& entry) {
  if (entry == ParentEntry || ClassifyEntry(entry) != EntryKind::Directory) return true;
  std::string_view name = DirectoryEntryName(entry);
  if (name.starts_with("./")) name.remove_prefix(2);
  return DosNameAllowed(name);
}

}  // namespace

bool ListThroughDrives(DriveMap& map, std::string_view listPath, unsigned flags, DirListing& out,
                       ListingWatch* watch) {
  if (map.prefix.empty()) return ListDirectory(listPath, flags, out, watch);
  if (listPath.find('\0') != std::string_view::npos) return false;

  std::size_t cut = listPath.size();
  while (cut > 0 && !IsPathSeparator(listPath[cut - 1])) --cut;
  if (cut == 0 && StartsWithDrive(listPath)) cut = 2;  // "c:*.tbf"
  DosFolder folder;
  if (ResolveDosPath(map, listPath.substr(0, cut), folder) != DosPathOk) return false;

  std::string hostPath = folder.host;
  if (hostPath.back() != '/') hostPath += '/';
  hostPath += listPath.substr(cut);
  DirListing listing;
  if (!ListDirectory(hostPath, flags & ~ListDrives, listing, watch)) return false;

  std::vector<std::string>& entries = listing.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const std::string& e) {
                                 return !Enterable(e) || (e == ParentEntry && folder.drive != 0 &&
                                                          folder.names.empty());
                               }),
                entries.end());
  if (flags & ListDrives)
    for (char letter : MappedDrives(map)) entries.push_back(DriveEntry(letter));
  std::sort(entries.begin(), entries.end(), ListOrderLess);

  EnterDosFolder(map, folder);
  out.entries = std::move(entries);
  out.path = folder.drive != 0 ? DosForm(folder) : listing.path;
  out.gone = std::move(listing.gone);
  return true;
}

}  // namespace emb
