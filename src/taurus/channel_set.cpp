#include "taurus/channel_set.hpp"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace chansplit {

// The store is left uninitialised: its pages are touched only as samples
// arrive. On Linux it asks for huge pages, which takes several thousand page
// faults off a large export.
#if defined(__linux__)
namespace {
constexpr std::size_t huge_page = 2 << 20;
constexpr std::size_t store_bytes =
    (SampleBuffer::capacity * sizeof(double) + huge_page - 1) / huge_page * huge_page;
}  // namespace

SampleBuffer::SampleBuffer() : values_(static_cast<double*>(std::aligned_alloc(huge_page, store_bytes))) {
  if (values_ == nullptr) throw std::bad_alloc();
  madvise(values_, store_bytes, MADV_HUGEPAGE);  // only advice: without it, ordinary pages
}

SampleBuffer::~SampleBuffer() { std::free(values_); }
#else
SampleBuffer::SampleBuffer() : values_(new double[capacity]) {}

SampleBuffer::~SampleBuffer() { delete[] values_; }
#endif

}  // namespace chansplit
