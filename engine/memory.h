// Work memory of the logo engine.
//
// Every block the engine works in (the report, the slot image) is taken through Memory().take,
// so a test can refuse any single request and check that the engine turns the refusal into the
// out-of-memory outcome instead of crashing. take() hands out zero-filled memory or nullptr; it
// never throws.
#pragma once

#include <cstddef>
#include <span>

namespace emb {

struct MemoryMethods {
  void* (*take)(std::size_t bytes);  // zero-filled block, or nullptr when refused
  void (*give)(void* block);         // releases a block from take(); nullptr is ignored
};

MemoryMethods& Memory();        // the methods in force; tests swap them
MemoryMethods DefaultMemory();  // calloc and free

// One block of work memory, released when it goes out of scope.
class WorkMemory {
 public:
  WorkMemory() = default;
  explicit WorkMemory(std::size_t bytes);  // check ok(): the request may be refused
  ~WorkMemory();
  WorkMemory(WorkMemory&& other) noexcept;
  WorkMemory& operator=(WorkMemory&& other) noexcept;
  WorkMemory(const WorkMemory&) = delete;
  WorkMemory& operator=(const WorkMemory&) = delete;

  bool ok() const { return data_ != nullptr; }
  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<unsigned char> bytes() { return {data_, size_}; }
  std::span<const unsigned char> bytes() const { return {data_, size_}; }
  void reset();  // releases the block now

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace emb
