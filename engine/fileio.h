// File access of the logo engine.
//
// All of the engine's file calls go through the table returned by Files(), the way a database
// routes its system calls through one OS layer: tests wrap entries to make the n-th open, seek,
// read, write, close or flush fail, and check that the outcome, the closing of the file and the
// bytes outside the logo area are what they must be. The default open, seek, read, write and
// close share the descriptors' positions (kept in fileio.cpp, so that a seek costs no system
// call): a replacement of one of them must pass through to the default it replaces, as the
// fault wrappers do, or replace all five. RestoreDefaultSeams() puts every default back.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace emb {

// The POSIX flush and the read-only open. They are also the defaults of the last two entries
// below, so a table that names only the first five calls still makes its writes durable and
// can still look at a form without changing it.
int SyncData(int fd);                      // fdatasync, EINTR retried
int OpenFormForReading(const char* name);  // as `open`, but read-only

struct FileMethods {
  // Opens an existing regular file for reading and writing, binary. A descriptor, or -1 (errno).
  int (*open)(const char* name);
  // Moves to an absolute position. The new position, or -1.
  off_t (*seek)(int fd, off_t offset);
  // One read(2)/write(2): may move fewer bytes than asked; -1 on error (errno, EINTR included).
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  int (*close)(int fd);
  // Makes the writes to one open file durable (fdatasync): a written form's, or the undo
  // journal's. -1 on a write-back error of that file. A batch calls it from its flush threads,
  // several at once, so a replacement must be safe to call so.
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

// Loop over short counts and EINTR. The count moved: fewer than asked means end of file
// (for reads) or a real error.
std::size_t ReadFully(int fd, void* buffer, std::size_t count);
std::size_t WriteFully(int fd, const void* buffer, std::size_t count);

}  // namespace emb
