// The state folder, where the undo journals live.
//
// Where: the state folder $XDG_STATE_HOME/emblazer/ (~/.local/state/emblazer/ when the variable
// is unset, empty or not absolute), made mode 0700. One journal per batch that changed a form,
// mode 0600, named
//     YYYYMMDDTHHMMSS.NNNNNNNNN-PID.journal    (the batch's start in UTC; sorts by time)
// and renamed to ....undone once it has been undone. When a new batch has made its journal, the
// newest journals of every kind are kept, at most KeptJournals of them and KeptJournalBytes
// together; older ones are removed, the oldest first, but never the new batch's own (which may
// grow past the bound by itself until the next batch). A journal is written under the name
// ....part until its first record is durable, so a journal name never stands for a file
// without a complete batch record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/journal_result.h"

namespace emb {

inline constexpr int KeptJournals = 20;
inline constexpr std::int64_t KeptJournalBytes = std::int64_t{64} << 20;  // 64 MiB

// The names a journal goes by in its life.
inline constexpr const char* PartSuffix = ".part";       // until its first record is durable
inline constexpr const char* ActiveSuffix = ".journal";  // not undone
inline constexpr const char* UndoneSuffix = ".undone";
inline constexpr const char* DamagedSuffix = ".damaged";  // found damaged by Undo, never applied

// The state folder's path (not created); empty when there is no home folder.
std::string StateFolder();

bool EndsWith(const std::string& text, const char* suffix);
// `path`, which ends in `from`, ending in `to` instead.
std::string WithSuffix(const std::string& path, const char* from, const char* to);

// The stem of the name of a journal of a batch that began at `start` (ns since 1970, UTC).
std::string JournalStem(std::int64_t start);

// A folder only we may change: a real directory (not a link), ours, writable by nobody else.
bool FolderIsOurs(const std::string& folder);
// Makes the state folder and its missing parents, the last one 0700; an existing one of ours
// is set to 0700 as well. Each folder made is flushed into its parent before the return. False
// when it cannot be had so.
bool MakeStateFolder(const std::string& folder);
// Makes a name made or changed in the folder durable. 0, or -1.
int SyncFolder(const std::string& folder);
// Keeps the newest journals of every kind within KeptJournals and KeptJournalBytes, and
// `kept` (the path of the journal just made) whatever the bound; removes a part a day old.
void Prune(const std::string& folder, const std::string& kept);
// The path of the newest journal that has not been undone, or "".
std::string NewestActive(const std::string& folder);

// One kept journal, as the list shows it.
struct JournalInfo {
  std::string path;
  std::int64_t start = 0;  // ns since 1970, UTC
  std::string folder;
  std::uint32_t forms = 0;  // the complete form records
  bool undone = false;
  int result = JournalOk;  // JournalOk, or why it cannot be applied
};

// Reads the journal at `info.path` through and fills in the rest of `info` but `undone`:
// its start, folder, complete form records and whether it may be applied (`result`). May throw
// std::bad_alloc.
void LookAtJournal(JournalInfo& info);

// The kept journals, oldest first (left empty when there is no state folder).
int ListJournals(std::vector<JournalInfo>& journals);

// True when a journal exists that has not been undone (the Undo command is enabled so).
bool CanUndo();

}  // namespace emb
