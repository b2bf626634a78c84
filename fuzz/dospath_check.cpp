// DOS path harness: up to three lines of the input, in turn, as DOS paths resolved through a
// small fake Wine prefix and as listing paths through it. The prefix is made once per process
// in a temporary folder: drives c: and d: with folders cased in several ways, a z: at the
// tree's top, links that dangle, loop or lead up, and names beyond ASCII.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/list_entry.h"
#include "fuzz/form_check.h"
#include "settings/drive_listing.h"
#include "settings/wine_prefix.h"

namespace relfuzz {
namespace {

std::string treeRoot;

void RemoveTree() {
  std::error_code ignored;  // links are removed, never followed
  if (!treeRoot.empty()) std::filesystem::remove_all(treeRoot, ignored);
}

// The tree, made on first use; empty when it could not be made.
const std::string& Tree() {
  if (!treeRoot.empty()) return treeRoot;
  const char* base = std::getenv("TMPDIR");
  std::string root = std::string(base && *base ? base : "/tmp") + "/emblazer-dospath-XXXXXX";
  if (!::mkdtemp(root.data())) return treeRoot;
  bool made = true;
  for (const char* d :
       {"pfx", "pfx/dosdevices", "pfx/drive_c", "pfx/drive_c/windows", "pfx/drive_c/Tabulon",
        "pfx/drive_c/Tabulon/Forms", "pfx/drive_c/Tabulon/FORMS", "pfx/drive_c/Tabulon/forms.old",
        "pfx/drive_c/b\xc3\xbcro", "pfx/drive_c/\xc3\x84rger", "pfx/drive_c/raw\xe4",
        "pfx/drive_c/a:b", "pfx/drive_c/-x-", "data", "data/Archive", "data/Archive/old", "host",
        "host/Sub"})
    made = made && ::mkdir((root + "/" + d).c_str(), 0755) == 0;
  struct Link {
    const char* target;
    const char* path;
  } links[] = {{"../drive_c", "pfx/dosdevices/c:"}, {"../../data", "pfx/dosdevices/d:"},
               {"../nowhere", "pfx/dosdevices/e:"}, {"f:", "pfx/dosdevices/f:"},
               {"loop", "pfx/drive_c/loop"},        {"../..", "pfx/drive_c/up"}};
  for (const Link& link : links)
    made = made && ::symlink(link.target, (root + "/" + link.path).c_str()) == 0;
  made = made && ::symlink(root.c_str(), (root + "/pfx/dosdevices/z:").c_str()) == 0;
  int fd = ::open((root + "/pfx/drive_c/Tabulon/Forms/LETTER.TBF").c_str(),
                  O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  made = made && fd >= 0 && ::close(fd) == 0;
  treeRoot = root;
  std::atexit(RemoveTree);
  if (!made) RemoveTree(), treeRoot.clear();
  return treeRoot;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? buffer : "";
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

bool SameMap(const emb::DriveMap& a, const emb::DriveMap& b) {
  return a.prefix == b.prefix && a.current == b.current && a.drive == b.drive;
}

// Resolving `path` in `map` keeps its promises; "" when it does.
std::string CheckResolve(const emb::DriveMap& map, std::string_view path) {
  const emb::DriveMap before = map;
  const std::string here = CurrentFolder();
  emb::DosFolder folder{'Q', {"kept"}, "kept"};
  const int result = emb::ResolveDosPath(map, path, folder);
  if (!SameMap(before, map) || CurrentFolder() != here) return "resolving changed the state";
  if (result < emb::DosPathOk || result > emb::DosPathUnreadable) return "result out of range";
  if (result != emb::DosPathOk)
    return folder.drive == 'Q' && folder.host == "kept" ? "" : "a failure changed the result";

  struct stat st {};
  if (::stat(folder.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no folder reached";
  for (const std::string& name : folder.names)
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return "a folder name that is no single name";
  const std::string form = emb::DosForm(folder);
  if (folder.drive != 0) {
    if (folder.drive < 'A' || folder.drive > 'Z') return "drive out of range";
    if (form.substr(0, 3) != std::string{folder.drive, ':', '\\'}) return "DOS form without drive";
    if (!folder.host.starts_with(emb::DriveRoot(map, folder.drive))) return "outside its drive";
  }
  // The DOS form reaches the same folder again.
  if (folder.drive != 0 || map.drive == 0) {
    emb::DosFolder again;
    if (emb::ResolveDosPath(map, form, again) != emb::DosPathOk || again.host != folder.host ||
        again.names != folder.names)
      return "the DOS form does not lead back";
  }
  return "";
}

// Listing `listPath` keeps its promises: the path text names the folder made current, the entries
// are in order, a drive's root has no parent entry, and the mapped drives are listed.
std::string CheckListing(emb::DriveMap& map, std::string_view listPath) {
  const emb::DriveMap before = map;
  const std::string here = CurrentFolder();
  emb::DirListing out{{"kept"}, "kept", {}};
  const unsigned flags = emb::ListDirectories | emb::ListDrives;
  if (!emb::ListThroughDrives(map, listPath, flags, out)) {
    if (!SameMap(before, map) || CurrentFolder() != here) return "a failed listing moved";
    return out.path == "kept" && out.entries.size() == 1 ? "" : "a failed listing changed out";
  }
  if (!std::is_sorted(out.entries.begin(), out.entries.end(), emb::ListOrderLess))
    return "entries out of order";
  for (char letter : {'c', 'd', 'z'})
    if (std::find(out.entries.begin(), out.entries.end(), emb::DriveEntry(letter)) ==
        out.entries.end())
      return "a mapped drive is not listed";
  const bool atDriveRoot = out.path.size() == 3 && out.path.substr(1) == ":\\";
  if (atDriveRoot &&
      std::find(out.entries.begin(), out.entries.end(), emb::ParentEntry) != out.entries.end())
    return "a parent entry at a drive's root";
  emb::DosFolder shown;
  if (emb::ResolveDosPath(map, out.path, shown) != emb::DosPathOk ||
      RealPath(shown.host) != RealPath(CurrentFolder()))
    return "the path text does not name the current folder";
  return "";
}

}  // namespace

std::string CheckDosPath(const std::uint8_t* data, std::size_t size) {
  const std::string& root = Tree();
  if (root.empty()) return "the fake prefix could not be made";
  const int back = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (back < 0 || ::chdir((root + "/host").c_str()) != 0) return "no folder to start in";

  emb::DriveMap map;
  map.prefix = root + "/pfx";
  std::string problem;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int part = 0; part < 3 && problem.empty() && !text.empty(); ++part) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view path = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    problem = CheckResolve(map, path);
    if (problem.empty()) problem = CheckListing(map, std::string(path) + "*.tbf");
  }
  if (::fchdir(back) != 0 && problem.empty()) problem = "cannot go back";
  ::close(back);
  return problem;
}

}  // namespace relfuzz
