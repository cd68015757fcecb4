// Room reused from one use to the next: grown when a use needs more, never
// cleared, since whoever takes it fills what it uses.
#pragma once

#include <cstddef>
#include <memory>

namespace chansplit {

template <typename T>
class Scratch {
 public:
  T* room(std::size_t size) {
    if (size > size_) {
      data_ = std::make_unique_for_overwrite<T[]>(size);
      size_ = size;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace chansplit
