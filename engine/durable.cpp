// Each written form flushed on its own, from the flush pool.
#include "engine/durable.h"

#include "engine/fileio.h"

namespace emb {

namespace {

int FlushForm(void*, int fd) { return Files().flushDescriptor(fd); }
int CloseForm(void*, int fd) { return Files().close(fd); }
void FormFailed(void* context, std::size_t i) {
  static_cast<DurableForms*>(context)->codes[i] = WriteError;
}

}  // namespace

DurableForms::DurableForms(std::span<OutcomeCode> codes)
    : codes(codes), pool({FlushForm, CloseForm, FormFailed, this}) {}

void DurableForms::Add(int fd, std::size_t i) { pool.Add(fd, i); }

void DurableForms::Finish() { pool.Finish(); }

}  // namespace emb
