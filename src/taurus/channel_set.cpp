#include "taurus/channel_set.hpp"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace chansplit {

#if defined(__linux__)
// The buffer is mapped directly, so that an inaccessible page right after
// the last entry turns any write past the end into an immediate fault
// rather than a quiet overwrite.
namespace {
constexpr std::size_t store_bytes = SampleBuffer::capacity * sizeof(WholeSample);

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
std::size_t mapped_bytes() { return (store_bytes + page_size() - 1) / page_size() * page_size() + page_size(); }
}  // namespace

SampleBuffer::SampleBuffer() {
  void* const mapping = mmap(nullptr, mapped_bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  char* const guard = static_cast<char*>(mapping) + mapped_bytes() - page_size();
  if (mprotect(guard, page_size(), PROT_NONE) != 0) {
    munmap(mapping, mapped_bytes());
    throw std::bad_alloc();
  }
  values_ = reinterpret_cast<WholeSample*>(guard - store_bytes);
}

SampleBuffer::~SampleBuffer() {
  char* const guard = reinterpret_cast<char*>(values_) + store_bytes;
  munmap(guard + page_size() - mapped_bytes(), mapped_bytes());
}
#else
SampleBuffer::SampleBuffer() : values_(new WholeSample[capacity]) {}

SampleBuffer::~SampleBuffer() { delete[] values_; }
#endif

}  // namespace chansplit
