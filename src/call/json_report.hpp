// The machine-readable report of a whole call: one JSON document, its
// exports in the order given, each serialised as soon as it is finished and
// then dropped, so the report costs no more memory for 2,000 exports than
// for two.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/export_record.hpp"
#include "io/problem.hpp"

namespace chansplit {

class JsonReport {
 public:
  using Sink = std::function<void(std::string_view)>;
  // `call_problems` are those about the whole call (an empty folder, an
  // argument left alone); they come first in the report. The last
  // `told_by_exports` of them are also in exports' records (a refusal), which
  // count them in the totals.
  JsonReport(Sink sink, const std::vector<Problem>& call_problems, std::size_t told_by_exports = 0);
  void add(const ExportRecord& record);
  // An export's object in the parts export_json_parts gives, and its totals.
  void add_parts(const std::vector<std::string>& export_parts, const Totals& totals);
  // Closes the report with the call's totals; nothing may be added after.
  void finish();

 private:
  Sink sink_;
  bool first_export_ = true;
  Totals totals_;  // of the call's own problems and every export added
};

// An export's object as the report holds it.
std::string export_json(const ExportRecord& record);
// The same in parts, its sets and problems taken from the record rather
// than copied, which leaves the record without them.
std::vector<std::string> export_json_parts(ExportRecord& record);
// "converted", "converted with warnings", "not converted" or "interrupted".
// An export's outcomes in the report's words, as the summary orders them.
inline constexpr std::string_view export_outcomes[] = {"converted", "converted with warnings", "not converted",
                                                       "interrupted"};
std::string_view outcome(const ExportRecord& record);

}  // namespace chansplit
