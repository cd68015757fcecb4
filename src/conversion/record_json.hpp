// An export record's pieces as the report encodes them: a set's and a
// problem's JSON object, each made as the record takes it in, and the
// encoding of texts, paths, times and numbers the whole report shares
// (call/json_report.hpp). Texts are 8-bit bytes: each well-formed UTF-8
// sequence as it is, every other byte as Windows-1252.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "conversion/export_record.hpp"
#include "io/problem.hpp"

namespace chansplit::json {

// The keys in the order written, so the report reads as documented.
using Json = nlohmann::ordered_json;

Json text(std::string_view bytes);
Json text_or_null(std::string_view bytes);
// Paths are in the system's own encoding.
Json path(std::string_view bytes);
Json path_or_null(std::string_view bytes);
// Whole minutes written as whole numbers: 623, not 623.0.
Json minutes(double value);
Json problem_json(const Problem& problem);
Json set_json(const SetRecord& set);
// The JSON as text, every control character escaped as \u00XX.
std::string dump(const Json& json);

// "2026-12-21T10:23:45.250" from a start or end line
// ("Start Time: 2026-12-21_10:23:45.250"): the date and the time as the
// line gives them. Nothing where the line has no date.
std::optional<std::string> iso_time(std::string_view line);

// A set's and a problem's object, as text.
std::string set_text(const SetRecord& set);
std::string problem_text(const Problem& problem);

}  // namespace chansplit::json
