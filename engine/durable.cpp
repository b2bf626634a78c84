// Each written form flushed on its own, from the flush pool.
#include "engine/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/fileio.h"

namespace emb {

namespace {

int FlushForm(void*, int fd) { return Files().flushDescriptor(fd); }
// A copy of the journal's descriptor is the journal's own business, not a form's.
int CloseForm(void*, int fd, std::size_t tag) {
  return tag == DurableForms::JournalTag ? ::close(fd) : Files().close(fd);
}
void FormFailed(void* context, std::size_t i) {
  DurableForms& durable = *static_cast<DurableForms*>(context);
  if (i == DurableForms::JournalTag)
    durable.journalFailed = true;
  else
    durable.codes[i] = WriteError;
}

}  // namespace

DurableForms::DurableForms(std::span<OutcomeCode> codes)
    : codes(codes), pool({FlushForm, CloseForm, FormFailed, this}) {}

void DurableForms::Add(int fd, std::size_t i) { pool.Add(fd, i); }

void DurableForms::FlushJournal(int journalFd) {
  const int copy = ::fcntl(journalFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;  // the journal's end flushes it all the same
  pool.Add(copy, JournalTag);
}

void DurableForms::Finish() { pool.Finish(); }

}  // namespace emb
