#include "conversion/record_json.hpp"

#include <algorithm>
#include <cmath>

#include "io/text.hpp"
#include "taurus/time_of_day.hpp"

namespace chansplit::json {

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

std::optional<std::string> iso_time(std::string_view line) {
  const std::size_t mark = line.find('_');
  if (mark == std::string_view::npos || mark < 10 || !day_of(line)) return std::nullopt;
  std::string_view time = trim_blanks(line.substr(mark + 1));
  while (!time.empty() && (time.back() == '\r' || is_blank(time.back()))) time.remove_suffix(1);
  if (time.empty()) return std::nullopt;
  return std::string(line.substr(mark - 10, 10)) + "T" + std::string(time);
}

std::string set_text(const SetRecord& set) { return dump(set_json(set)); }
std::string problem_text(const Problem& problem) { return dump(problem_json(problem)); }

}  // namespace chansplit::json
