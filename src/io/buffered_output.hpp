// An output that gathers what is written small and writes it in large
// calls. What comes large goes out at once, after what is gathered, so the
// bytes keep their order. Each kind of output says how bytes go out
// (put_out).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "io/files.hpp"

namespace chansplit {

class BufferedOutput : public OutputFile {
 public:
  explicit BufferedOutput(std::size_t capacity)
      : capacity_(capacity), buffer_(std::make_unique_for_overwrite<char[]>(capacity)) {}

  void write(std::string_view bytes) override {
    if (bytes.size() >= capacity_ / 4) {  // big chunks skip the copy
      flush();
      put_out(bytes.data(), bytes.size());
      return;
    }
    if (used_ + bytes.size() > capacity_) flush();
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  char* reserve(std::size_t size) override {
    if (used_ + size > capacity_) flush();
    return buffer_.get() + used_;
  }
  void wrote(std::size_t size) override { used_ += size; }

 protected:
  // Writes `size` bytes out whole, after all put out before, or throws.
  virtual void put_out(const char* data, std::size_t size) = 0;

  // Nothing is touched where nothing is gathered: positioned writes from
  // several threads at once then share no state.
  void flush() {
    if (used_ == 0) return;
    put_out(buffer_.get(), used_);
    used_ = 0;
  }
  // Only the first `size` bytes gathered stay (the output cut back to them).
  void keep_gathered(std::size_t size) { used_ = size; }
  // The buffer as room to copy through, where nothing is gathered.
  char* room() { return buffer_.get(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace chansplit
