/*
 * Turns export records into JSON text and passes it to a sink piece by piece. The constructor
 * opens the document and its exports array, add or add_parts puts in one export at a time, and
 * finish closes the array and writes the totals gathered in totals_ on the way. The brackets and
 * commas between pieces are written by hand, so the text is valid JSON only when finish comes last
 * and once.
 */
#include "call/json_report.hpp"

#include <algorithm>
#include <cmath>

#include "conversion/record_json.hpp"

namespace chansplit {
namespace {

using namespace json;

Json totals_json(const Totals& totals) {
  Json problems = Json::object();
  for (const auto& [kind, count] : totals.problems) problems[std::string(kind_name(kind))] = count;
  return {{"sets_written", totals.sets_written},
          {"sets_refused", totals.sets_refused},
          {"samples_written", totals.samples_written},
          {"problems", problems}};
}

Json window_json(const ExportRecord& record) {
  // An export without a window gets null, so the "window" key is there either way.
  if (!record.window) return nullptr;
  const TimeWindow& window = *record.window;
  return {{"start_minutes", minutes(window.start_minutes)},
          {"start_seconds", window.start_seconds},
          {"end_minutes", minutes(window.end_minutes)},
          {"end_seconds", window.end_seconds},
          {"empty", record.window_empty}};
}

Json problems_json(const std::vector<Problem>& problems) {
  Json list = Json::array();
  for (const Problem& problem : problems) list.push_back(problem_json(problem));
  return list;
}

}  // namespace

// The first test that holds decides: an interrupted export is called so even if files were
// written, and one whose any_written() is false is "not converted" even at status 0. Status only
// parts the rest into converted fully or with warnings.
std::string_view outcome(const ExportRecord& record) {
  if (record.interrupted) return export_outcomes[3];
  if (!record.any_written()) return export_outcomes[2];
  return export_outcomes[record.status == 0 ? 0 : 1];
}

// The export's object up to its sets, without its closing brace.
std::string export_head(const ExportRecord& record) {
  const Json head = {{"export", path(record.export_name)},
                     {"status", record.status},
                     {"outcome", std::string(outcome(record))},
                     {"control_file", path_or_null(record.control_file)},
                     {"plot_list", path_or_null(record.plot_list)},
                     {"picture", path_or_null(record.picture)},
                     {"window", window_json(record)}};
  std::string json = dump(head);
  json.pop_back();
  return json;
}

// The sets and problems are already text: they are put in as they are, so
// that no export costs a tree of all its sets and problems.
std::vector<std::string> export_json_parts(ExportRecord& record) {
  std::vector<std::string> parts{export_head(record) + ",\"sets\":["};
  // Nothing is put between the pieces here, so they must bring their own commas.
  for (std::string& piece : record.take_sets_text()) parts.push_back(std::move(piece));
  parts.push_back("],\"more_sets\":" + std::to_string(record.more_sets) + ",\"problems\":[");
  for (std::string& piece : record.take_problems_text()) parts.push_back(std::move(piece));
  parts.push_back("],\"more_problems\":" + std::to_string(record.more_problems) +
                  ",\"totals\":" + dump(totals_json(record.totals)) + "}");
  return parts;
}

std::string export_json(const ExportRecord& record) {
  // export_json_parts takes the sets and problems out of its argument, so it gets a copy and the
  // caller's record stays whole.
  ExportRecord copy = record;
  std::string json;
  for (const std::string& part : export_json_parts(copy)) json += part;
  return json;
}

JsonReport::JsonReport(Sink sink, const std::vector<Problem>& call_problems, std::size_t told_by_exports)
    : sink_(std::move(sink)) {
  // The sum on the left avoids the unsigned wrap of a subtraction when told_by_exports exceeds the
  // size. With 5 problems, 2 of them told by exports, i runs from 0 to 2; all 5 are still listed
  // below.
  for (std::size_t i = 0; i + told_by_exports < call_problems.size(); ++i) ++totals_.problems[call_problems[i].kind];
  sink_("{\"chansplit\": " + dump(CHANSPLIT_VERSION) + ", \"problems\": " + dump(problems_json(call_problems)) +
        ", \"exports\": [");
}

void JsonReport::add(const ExportRecord& record) { add_parts({export_json(record)}, record.totals); }

void JsonReport::add_parts(const std::vector<std::string>& export_parts, const Totals& totals) {
  if (!first_export_) sink_(",\n");
  first_export_ = false;
  for (const std::string& part : export_parts) sink_(part);
  totals_.add(totals);
}

void JsonReport::finish() { sink_("],\n\"totals\": " + dump(totals_json(totals_)) + "}\n"); }

}  // namespace chansplit
