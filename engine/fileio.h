// File access of the logo engine.
//
// All of the engine's file calls go through the table returned by Files(), the way a database
// routes its system calls through one OS layer: the forms' opens, reads, writes, closes and
// flushes, and the undo journal's as well as its folder's (made, listed, renamed in, removed
// from, looked at). Tests wrap entries to make the n-th call of one fail, and check that the
// outcome, the closing of the file and the bytes outside the logo area are what they must be.
// Every entry is one system call (or, for the form opens, one open of the name's final links
// followed only where they may be trusted, checked to be a regular file; for the listing, one
// folder read through; for the pending writes, one read of the kernel's memory figures) and none
// shares state with another, so a test may replace any one of them with anything. The loops over
// short counts and EINTR live here alone (ReadFully, WriteFully, SyncData). Reads and writes name
// their position, as pread and pwrite do: there is no file position to keep, so no seek, and
// several threads may work on different descriptors at once. RestoreDefaultSeams() puts every
// default back.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace emb {

// The POSIX flush and the read-only open. They are also the defaults of the last two entries
// below, so a table that names only the first four calls still makes its writes durable and
// can still look at a form without changing it.
int SyncData(int fd);                      // fdatasync, EINTR retried
int OpenFormForReading(const char* name);  // as `open`, but read-only

// The defaults of the entries after those (the POSIX calls they name).
int CreateNewFile(const char* name);
int OpenNoFollow(const char* name);
int OpenJournalFile(const char* name);
int OpenFolder(const char* name);
int MakeFolder(const char* name);
int RenameFile(const char* from, const char* to);
int RemoveFile(const char* name);
int TruncateFile(int fd, off_t size);
int StatDescriptor(int fd, struct stat* st);
int StatName(const char* name, struct stat* st);
int StatLink(const char* name, struct stat* st);
int ChangeMode(const char* name, mode_t mode);
int ChangeModeOf(int fd, mode_t mode);
int ListFolder(const char* name, std::vector<std::string>& names);
int SyncFileSystem(int fd);
long long PendingWriteBytes();
int OpenLockFile(const char* name);
int LockFile(int fd, bool wait);
int GrowDescriptorTable(int count);

struct FileMethods {
  // The form opens follow a name's final link only when the link is owned by the user or by the
  // owner of the folder holding it, as the kernel does in a shared folder; any other gives -1
  // with EACCES, and nothing is opened.
  // Opens an existing regular file for reading and writing, binary. A descriptor, or -1 (errno).
  int (*open)(const char* name);
  // One pread(2)/pwrite(2) at `offset`: may move fewer bytes than asked; -1 on error (errno,
  // EINTR included).
  ssize_t (*read)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count, off_t offset);
  int (*close)(int fd);
  // Makes the writes to one open file durable (fdatasync): a written form's, or the undo
  // journal's. -1 on a write-back error of that file. A batch calls it from several threads at
  // once, so a replacement must be safe to call so.
  int (*flushDescriptor)(int fd) = SyncData;
  // Opens an existing regular file for reading only, binary: for looking at a form that may be
  // write-protected. A descriptor, or -1 (errno).
  int (*openForReading)(const char* name) = OpenFormForReading;

  // The undo journal and its folder, and the engine's looks at files. Each returns what its
  // system call does: a descriptor or 0, else -1 (errno).
  // Makes a file that must not exist yet, not through a link, write-only, mode 0600.
  int (*create)(const char* name) = CreateNewFile;
  // Opens a file for reading and writing, whatever its type, following its final links by the
  // rule of the form opens: Undo opens a pasted form so and checks it is the file pasted into.
  int (*openNoFollow)(const char* name) = OpenNoFollow;
  // Opens a journal for reading, not through a final link.
  int (*openJournal)(const char* name) = OpenJournalFile;
  // Opens a folder for its flush (of the names made or changed in it).
  int (*openFolder)(const char* name) = OpenFolder;
  int (*makeFolder)(const char* name) = MakeFolder;  // mode 0700
  int (*rename)(const char* from, const char* to) = RenameFile;
  int (*remove)(const char* name) = RemoveFile;  // unlink
  int (*truncate)(int fd, off_t size) = TruncateFile;
  int (*statDescriptor)(int fd, struct stat* st) = StatDescriptor;  // fstat
  int (*statName)(const char* name, struct stat* st) = StatName;    // stat, following links
  int (*statLink)(const char* name, struct stat* st) = StatLink;    // lstat
  int (*changeMode)(const char* name, mode_t mode) = ChangeMode;    // chmod
  int (*changeModeOf)(int fd, mode_t mode) = ChangeModeOf;          // fchmod
  // The names in a folder but "." and "..", in the order it gives them; 0, or -1 (errno) when
  // it cannot be read (then `names` holds what was read).
  int (*listFolder)(const char* name, std::vector<std::string>& names) = ListFolder;
  // Makes every write to the file system holding `fd` durable (syncfs). -1 when a write-back
  // error came on that file system since this descriptor was opened or last synced: the kernel
  // tells so since 5.8 (group_sync.h checks the release before trusting a 0).
  int (*syncFileSystem)(int fd) = SyncFileSystem;
  // The bytes the system holds still to be written to its disks (Dirty and Writeback of
  // /proc/meminfo, read through), or -1 when that cannot be read.
  long long (*pendingWrites)() = PendingWriteBytes;
  // The lock over batches and undos (batch_lock.h). Opens the lock file for reading and
  // writing, made mode 0600 when missing, not through a final link.
  int (*openLock)(const char* name) = OpenLockFile;
  // flock(LOCK_EX) on it, at once (LOCK_NB: EWOULDBLOCK when another holds it) or, with
  // `wait`, once the holder lets it go; EINTR retried.
  int (*lock)(int fd, bool wait) = LockFile;
  // Makes the process's table of descriptors room for `count` of them now (a descriptor
  // duplicated to count - 1, and closed). The kernel grows the table by doubling as
  // descriptors are opened, and in a process with threads each growth waits for every
  // processor to pass a quiet point, which on a busy machine takes tens of milliseconds: a
  // batch's first thousand opens would wait for that several times. Before any thread, free.
  // 0, or -1 (errno) when it could not be done, which costs only that time.
  int (*growDescriptors)(int count) = GrowDescriptorTable;
};

// A file as the engine tells files apart, and its size, taken right after the open.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  bool known = false;  // false: fstat failed
};

// The identity of an open file (its statDescriptor: right after the open, before any read, a
// file server answers it from what the open brought, with no request of its own).
FileIdentity IdentityOf(int fd);
// The same of a file by its name (statName, following links), before it is opened.
FileIdentity IdentityOfName(const char* name);
// Whether the file is on a disk of this machine: a named device. A file server (FUSE, NFS,
// CIFS) and an unnamed local file system (tmpfs, btrfs) have unnamed ones.
bool OnLocalDisk(const FileIdentity& file);

// The folder holding the last name of `path`: "." for a bare name, "/" at the root.
std::string FolderOf(const std::string& path);

FileMethods& Files();        // the methods in force; tests swap them
FileMethods DefaultFiles();  // the POSIX calls

// Puts back every default of the engine's seams: the file methods, the work memory, the
// black-and-white alert (none) and the lock's policy (waiting, in silence). One call for a test
// or a fuzz target to end with, whatever entries it replaced.
void RestoreDefaultSeams();

// `count` bytes at `offset`, looping over short counts and EINTR. The count moved: fewer than
// asked means end of file (for reads) or a real error. A negative offset moves nothing.
std::size_t ReadFully(int fd, void* buffer, std::size_t count, off_t offset);
std::size_t WriteFully(int fd, const void* buffer, std::size_t count, off_t offset);

// The bytes a read of `count` at `offset` must bring from a file of `size` bytes: a ReadFully
// that brings fewer met an error, not the file's end.
std::size_t BytesAt(off_t size, off_t offset, std::size_t count);

}  // namespace emb
