#include "run/json_report.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "io/text.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {
namespace {

// The keys in the order written, so the report reads as documented.
using Json = nlohmann::ordered_json;

// Names and texts are the export's 8-bit bytes; the report is UTF-8.
Json text(std::string_view bytes) { return windows_1252_to_utf8(bytes); }
Json text_or_null(std::string_view bytes) { return bytes.empty() ? Json(nullptr) : text(bytes); }

Json problem_json(const Problem& problem) {
  Json lines = Json::array();
  for (const long long line : problem.place.lines) lines.push_back(line);
  return {{"file", text_or_null(problem.place.file)},
          {"line", problem.place.lines.empty() ? Json(nullptr) : Json(problem.place.lines.front())},
          {"lines", lines},
          {"set", text_or_null(problem.set)},
          {"kind", std::string(kind_name(problem.kind))},
          {"message", text(problem.message)}};
}

Json time_json(std::string_view line) {
  const auto time = iso_time(line);
  return time ? text(*time) : Json(nullptr);
}

// Minutes are whole in the files (the window's always, a set's start nearly
// always), and written so: 623, not 623.0.
Json minutes(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return static_cast<long long>(value);
  return value;
}

Json optional_number(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json set_json(const SetRecord& set) {
  return {{"key", text(set.key)},
          {"station", text(trim_blanks(set.station))},
          {"data_file", text(set.data_file)},
          {"written", set.written},
          {"refusal", text_or_null(set.refusal)},
          {"samples", set.samples},
          {"rate", set.rate > 0 ? Json(set.rate) : Json(nullptr)},  // a non-finite one is null too
          {"start", time_json(set.start_line)},
          {"end", time_json(set.end_line)},
          {"start_minutes", set.start_minutes ? minutes(*set.start_minutes) : Json(nullptr)},
          {"start_seconds", optional_number(set.start_seconds)},
          {"first_line", set.first_line},
          {"blocks", set.blocks}};
}

Json window_json(const ExportRecord& record) {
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

// Without an exception on any byte: every text was made UTF-8 above. The
// library escapes the bytes below 0x20; DEL and U+0080-U+009F (which only the
// five bytes Windows-1252 leaves undefined become) are escaped here, so that
// the report shows every control character as \u00XX. Outside strings the
// JSON is plain ASCII, so these bytes can only be inside one.
std::string dump(const Json& json) {
  const std::string raw = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string escaped;
  escaped.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    unsigned control = 0x100;
    if (byte == 0x7f) {
      control = byte;
    } else if (byte == 0xc2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) < 0xa0) {
      control = static_cast<unsigned char>(raw[++i]);  // a continuation byte: 0x80-0x9F
    }
    if (control == 0x100) {
      escaped += raw[i];
    } else {
      constexpr char hex[] = "0123456789abcdef";
      escaped += "\\u00";
      escaped += hex[control >> 4];
      escaped += hex[control & 0xf];
    }
  }
  return escaped;
}

}  // namespace

std::optional<std::string> iso_time(std::string_view line) {
  const std::size_t mark = line.find('_');
  if (mark == std::string_view::npos || mark < 10 || !day_of(line)) return std::nullopt;
  std::string_view time = trim_blanks(line.substr(mark + 1));
  while (!time.empty() && (time.back() == '\r' || is_blank(time.back()))) time.remove_suffix(1);
  if (time.empty()) return std::nullopt;
  return std::string(line.substr(mark - 10, 10)) + "T" + std::string(time);
}

std::string_view outcome(const ExportRecord& record) {
  if (record.interrupted) return "interrupted";
  if (!record.any_written()) return "not converted";
  return record.status == 0 ? "converted" : "converted with warnings";
}

std::string export_json(const ExportRecord& record) {
  Json sets = Json::array();
  for (const SetRecord& set : record.sets) sets.push_back(set_json(set));
  const Json json = {{"export", text(record.export_name)},
                     {"status", record.status},
                     {"outcome", std::string(outcome(record))},
                     {"control_file", text_or_null(record.control_file)},
                     {"plot_list", text_or_null(record.plot_list)},
                     {"picture", text_or_null(record.picture)},
                     {"window", window_json(record)},
                     {"sets", sets},
                     {"more_sets", record.more_sets},
                     {"problems", problems_json(record.problems)},
                     {"more_problems", record.more_problems}};
  return dump(json);
}

JsonReport::JsonReport(Sink sink, const std::vector<Problem>& call_problems) : sink_(std::move(sink)) {
  sink_("{\"chansplit\": " + dump(CHANSPLIT_VERSION) + ", \"problems\": " + dump(problems_json(call_problems)) +
        ", \"exports\": [");
}

void JsonReport::add(const ExportRecord& record) {
  if (!first_export_) sink_(",\n");
  first_export_ = false;
  sink_(export_json(record));
}

void JsonReport::finish() { sink_("]}\n"); }

}  // namespace chansplit
