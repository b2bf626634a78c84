// File access of the logo engine.
//
// All of the engine's file calls go through the table returned by Files(), the way a database
// routes its system calls through one OS layer: tests wrap entries to make the n-th open, read,
// write, close or flush fail, and check that the outcome, the closing of the file and the bytes
// outside the logo area are what they must be. Every entry is one system call (or, for the
// opens, one open checked to be a regular file) and none shares state with another, so a test
// may replace any one of them with anything. Reads and writes name their position, as pread and
// pwrite do: there is no file position to keep, so no seek, and several threads may work on
// different descriptors at once. RestoreDefaultSeams() puts every default back.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace emb {

// The POSIX flush and the read-only open. They are also the defaults of the last two entries
// below, so a table that names only the first four calls still makes its writes durable and
// can still look at a form without changing it.
int SyncData(int fd);                      // fdatasync, EINTR retried
int OpenFormForReading(const char* name);  // as `open`, but read-only

struct FileMethods {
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
};

// A file as the engine tells files apart, and its size, taken right after the open.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  bool known = false;  // false: fstat failed
};

// The identity of an open file (fstat: right after the open, before any read, a file server
// answers it from what the open brought, with no request of its own).
FileIdentity IdentityOf(int fd);
// The same of a file by its name (stat, following links), before it is opened.
FileIdentity IdentityOfName(const char* name);

FileMethods& Files();        // the methods in force; tests swap them
FileMethods DefaultFiles();  // the POSIX calls

// Puts back every default of the engine's seams: the file methods, the work memory and the
// black-and-white alert (none). One call for a test or a fuzz target to end with, whatever
// entries it replaced.
void RestoreDefaultSeams();

// `count` bytes at `offset`, looping over short counts and EINTR. The count moved: fewer than
// asked means end of file (for reads) or a real error. A negative offset moves nothing.
std::size_t ReadFully(int fd, void* buffer, std::size_t count, off_t offset);
std::size_t WriteFully(int fd, const void* buffer, std::size_t count, off_t offset);

}  // namespace emb
