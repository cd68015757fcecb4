// For tests and benchmarks only: the hot loops take a given vector path
// while a ForcedPath lives, so that every path the table holds can be
// compared with the plain one. The program itself never forces a path.
#pragma once

#include "io/simd.hpp"

namespace chansplit {

class ForcedPath {
 public:
  // The path must be one the table holds (can_run); std::invalid_argument
  // otherwise. Not while another thread reads or writes sample lines.
  explicit ForcedPath(VectorPath path);
  ~ForcedPath();
  ForcedPath(const ForcedPath&) = delete;
  ForcedPath& operator=(const ForcedPath&) = delete;

 private:
  VectorPath before_;
};

}  // namespace chansplit
