// The problems of one conversion: each is said once, on the console, and the
// conversion then no longer ends with success.
#pragma once

#include <string>
#include <string_view>

#include "io/console.hpp"
#include "io/problem.hpp"

namespace chansplit {

class Problems {
 public:
  explicit Problems(Console& console) : console_(console) {}

  // The message is the place's text followed by `what`.
  void report(ProblemKind kind, Place place, std::string_view set, std::string_view what) {
    add(placed(kind, std::move(place), std::string(set), what));
  }
  // A problem whose message is complete as it stands.
  void add(const Problem& problem) {
    console_.report(problem);
    none_ = false;
  }

  // No block or set was left out, and nothing makes a written file unusable
  // as it stands.
  bool none() const { return none_; }

 private:
  Console& console_;
  bool none_ = true;
};

}  // namespace chansplit
