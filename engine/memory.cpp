// Work memory: zero-filled blocks through a replaceable pair of calls.
#include "engine/memory.h"

#include <cstdlib>
#include <utility>

namespace emb {

namespace {

void* TakeZeroed(std::size_t bytes) {
  // A request for nothing still gets a block of its own, so an empty image is a valid one.
  return std::calloc(bytes != 0 ? bytes : 1, 1);
}

void Give(void* block) { std::free(block); }

}  // namespace

MemoryMethods DefaultMemory() { return {TakeZeroed, Give}; }

MemoryMethods& Memory() {
  static MemoryMethods methods = DefaultMemory();
  return methods;
}

WorkMemory::WorkMemory(std::size_t bytes)
    : data_(static_cast<unsigned char*>(Memory().take(bytes))), size_(data_ ? bytes : 0) {}

WorkMemory::~WorkMemory() { reset(); }

WorkMemory::WorkMemory(WorkMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

WorkMemory& WorkMemory::operator=(WorkMemory&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void WorkMemory::reset() {
  if (data_ != nullptr) Memory().give(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace emb
