/*
 * Counts every added set or problem in the totals, then, if details are kept and its estimated
 * size still fits that list's budget, serialises it at once into the list's text pieces.
 */
#include "conversion/export_record.hpp"

#include <algorithm>

#include "conversion/record_json.hpp"

namespace chansplit {
namespace {

// One element more of a JSON array kept in pieces.
void append_element(ExportRecord::Text& text, const std::string& element) {
  constexpr std::size_t piece = 64 * 1024;
  const bool first = text.empty();
  if (first || text.back().size() + element.size() + 1 > piece) {
    text.emplace_back();
    text.back().reserve(std::max(piece, element.size() + 1));
  }
  // The comma also goes at the head of a new piece, so the pieces joined in order read as one list
  // of elements; `first` has to be taken before the piece is added.
  if (!first) text.back() += ',';
  text.back() += element;
}

}  // namespace

void ExportRecord::add(const SetRecord& set) {
  if (set.written) {
    ++totals.sets_written;
    totals.samples_written += set.samples;
  } else {
    ++totals.sets_refused;
  }
  if (!keep_details) return;
  const std::size_t size = 200 + set.key.size() + set.station.size() + set.data_file.size() + set.refusal.size() +
                           set.start_line.size() + set.end_line.size();
  // A set that does not fit leaves the sum as it was, so a smaller one after it may still be kept.
  if (set_bytes_ + size > most_bytes) {
    ++more_sets;
    return;
  }
  set_bytes_ += size;
  append_element(sets_text_, json::set_text(set));
}

void ExportRecord::add(const Problem& problem) {
  ++totals.problems[problem.kind];
  if (!keep_details) return;
  const std::size_t size = 60 + problem.place.file.size() + problem.set.size() + problem.message.size() +
                           (problem.change ? 100 + problem.change->at.size() : 0);
  if (problem_bytes_ + size > most_bytes) {
    ++more_problems;
    return;
  }
  problem_bytes_ += size;
  ++kept_problems_;
  append_element(problems_text_, json::problem_text(problem));
}

}  // namespace chansplit
