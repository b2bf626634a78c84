// The state folder: where the journals live, their names, listing and pruning.
#include "engine/state_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileio.h"
#include "engine/home.h"
#include "engine/journal_format.h"
#include "engine/unique_fd.h"

namespace emb {

namespace {

// The names in the state folder that end in one of the suffixes, sorted (by time).
std::vector<std::string> NamesIn(const std::string& folder,
                                 std::initializer_list<const char*> suffixes) {
  std::vector<std::string> names;
  Files().listFolder(folder.c_str(), names);  // what could be read of it
  std::erase_if(names, [suffixes](const std::string& name) {
    if (name.empty() || name[0] == '.') return true;
    for (const char* suffix : suffixes)
      if (EndsWith(name, suffix)) return false;
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/emblazer";
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state/emblazer";
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string WithSuffix(const std::string& path, const char* from, const char* to) {
  return path.substr(0, path.size() - std::strlen(from)) + to;
}

std::string JournalStem(std::int64_t start) {
  const std::time_t seconds = static_cast<std::time_t>(start / 1000000000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  char rest[40];
  std::snprintf(rest, sizeof rest, ".%09lld-%ld", static_cast<long long>(start % 1000000000),
                static_cast<long>(::getpid()));
  return std::string(text) + rest;
}

bool FolderIsOurs(const std::string& folder) {
  struct stat st {};
  return Files().statLink(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

namespace {

// Makes one level of the state folder's path; a level made is flushed into its parent, so
// that a power loss cannot take the folder, and the journal in it, away from under the forms.
bool MakeLevel(const std::string& level) {
  if (Files().makeFolder(level.c_str()) != 0) return errno == EEXIST;
  return SyncFolder(FolderOf(level)) == 0;
}

}  // namespace

bool MakeStateFolder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    if (!MakeLevel(folder.substr(0, slash))) return false;
  }
  if (!MakeLevel(folder)) return false;
  struct stat st {};
  if (Files().statLink(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid())
    return false;
  if ((st.st_mode & 07777) != 0700 && Files().changeMode(folder.c_str(), 0700) != 0) return false;
  return true;
}

int SyncFolder(const std::string& folder) {
  const UniqueFd fd(Files().openFolder(folder.c_str()));
  if (!fd) return -1;
  return Files().flushDescriptor(fd.get());
}

// Removes the oldest journals until the rest are within the bound in number and in size; a
// journal that cannot be looked at counts for nothing. Also removes a part left by a batch that
// died before its first record was durable, once it is a day old (a younger one may belong to a
// running batch).
void Prune(const std::string& folder, const std::string& kept) {
  const std::vector<std::string> names =
      NamesIn(folder, {ActiveSuffix, UndoneSuffix, DamagedSuffix});
  std::vector<std::int64_t> sizes(names.size(), 0);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat st {};
    if (Files().statLink((folder + "/" + names[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      sizes[i] = st.st_size;
    total += sizes[i];
  }
  std::size_t count = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (count <= KeptJournals && total <= KeptJournalBytes) break;
    const std::string path = folder + "/" + names[i];
    if (path == kept) continue;
    Files().remove(path.c_str());
    --count;
    total -= sizes[i];
  }
  for (const std::string& name : NamesIn(folder, {PartSuffix})) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (Files().statLink(path.c_str(), &st) == 0 && st.st_mtime + 86400 < std::time(nullptr))
      Files().remove(path.c_str());
  }
}

std::string NewestActive(const std::string& folder) {
  const auto names = NamesIn(folder, {ActiveSuffix});
  return names.empty() ? std::string() : folder + "/" + names.back();
}

void LookAtJournal(JournalInfo& info) {
  JournalReader reader;
  BatchInfo batch;
  info.result = OpenJournalForReading(info.path, reader);
  if (info.result == JournalOk)
    info.result = Walk(reader, batch, info.forms, [](const FormRecord&) { return true; });
  info.start = batch.start;
  info.folder = std::move(batch.folder);
}

int ListJournals(std::vector<JournalInfo>& journals) {
  journals.clear();
  const std::string folder = StateFolder();
  if (folder.empty() || !FolderIsOurs(folder)) return JournalOk;
  try {
    for (const std::string& name : NamesIn(folder, {ActiveSuffix, UndoneSuffix, DamagedSuffix})) {
      JournalInfo info;
      info.path = folder + "/" + name;
      info.undone = !EndsWith(name, ActiveSuffix);
      LookAtJournal(info);
      journals.push_back(std::move(info));
    }
  } catch (const std::bad_alloc&) {
    return JournalNoMemory;
  }
  return JournalOk;
}

bool CanUndo() {
  const std::string folder = StateFolder();
  return !folder.empty() && FolderIsOurs(folder) && !NewestActive(folder).empty();
}

}  // namespace emb
