#include "run/json_report.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "io/text.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit {
namespace {

// The keys in the order written, so the report reads as documented.
using Json = nlohmann::ordered_json;

// Names and texts are 8-bit bytes: each well-formed UTF-8 sequence as it
// is, every other byte an export's Windows-1252. The report is UTF-8.
Json text(std::string_view bytes) { return utf8_or_windows_1252(bytes); }
Json text_or_null(std::string_view bytes) { return bytes.empty() ? Json(nullptr) : text(bytes); }
// Paths are in the system's own encoding.
Json path(std::string_view bytes) { return path_to_utf8(bytes); }
Json path_or_null(std::string_view bytes) { return bytes.empty() ? Json(nullptr) : path(bytes); }

// Sizes from millisecond time stamps, to the microsecond: 12.34, not the
// 12.339999999999918 the subtraction leaves.
Json seconds(double value) { return std::round(value * 1e6) / 1e6; }

// A continuity problem's change, as numbers, and the clock time it is at.
void add_change(Json& json, const TimingChange& change) {
  json["change"] = std::string(change_name(change.kind));
  switch (change.kind) {
    case TimingChange::Kind::gap:
    case TimingChange::Kind::overlap: json["seconds"] = seconds(change.seconds); break;
    case TimingChange::Kind::rate:
      json["from_hz"] = change.from_hz;
      json["to_hz"] = change.to_hz;
      break;
    case TimingChange::Kind::span:
      json["seconds"] = seconds(change.seconds);
      json["expected_seconds"] = seconds(change.expected_seconds);
      break;
  }
  json["at"] = text_or_null(change.at);
}

Json problem_json(const Problem& problem) {
  Json lines = Json::array();
  for (const long long line : problem.place.lines) lines.push_back(line);
  Json json = {{"file", path_or_null(problem.place.file)},
               {"line", problem.place.lines.empty() ? Json(nullptr) : Json(problem.place.lines.front())},
               {"lines", lines},
               {"set", text_or_null(problem.set)},
               {"kind", std::string(kind_name(problem.kind))}};
  if (problem.change) add_change(json, *problem.change);
  json["message"] = text(problem.message);
  return json;
}

Json totals_json(const Totals& totals) {
  Json problems = Json::object();
  for (const auto& [kind, count] : totals.problems) problems[std::string(kind_name(kind))] = count;
  return {{"sets_written", totals.sets_written},
          {"sets_refused", totals.sets_refused},
          {"samples_written", totals.samples_written},
          {"problems", problems}};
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
          {"data_file", path(set.data_file)},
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
  std::string raw = json.dump(-1, ' ', false, Json::error_handler_t::replace);
  const bool plain = std::none_of(raw.begin(), raw.end(), [](char c) {
    return static_cast<unsigned char>(c) == 0x7f || static_cast<unsigned char>(c) == 0xc2;
  });
  if (plain) return raw;  // no copy of a long text that needs no escape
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

std::string set_text(const SetRecord& set) { return dump(set_json(set)); }
std::string problem_text(const Problem& problem) { return dump(problem_json(problem)); }

// The sets and problems are already text: they are put in as they are, so
// that no export costs a tree of all its sets and problems.
std::vector<std::string> export_json_parts(ExportRecord& record) {
  std::vector<std::string> parts{export_head(record) + ",\"sets\":["};
  for (std::string& piece : record.take_sets_text()) parts.push_back(std::move(piece));
  parts.push_back("],\"more_sets\":" + std::to_string(record.more_sets) + ",\"problems\":[");
  for (std::string& piece : record.take_problems_text()) parts.push_back(std::move(piece));
  parts.push_back("],\"more_problems\":" + std::to_string(record.more_problems) +
                  ",\"totals\":" + dump(totals_json(record.totals)) + "}");
  return parts;
}

std::string export_json(const ExportRecord& record) {
  ExportRecord copy = record;
  std::string json;
  for (const std::string& part : export_json_parts(copy)) json += part;
  return json;
}

JsonReport::JsonReport(Sink sink, const std::vector<Problem>& call_problems, std::size_t told_by_exports)
    : sink_(std::move(sink)) {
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
