/*
 * Turns a problem's place and kind into text. The message that placed builds starts with the text
 * of the same Place it stores, so the two agree; the two name functions map enumerators to fixed
 * words with static storage.
 */
#include "io/problem.hpp"

namespace chansplit {

std::string place_text(const Place& place) {
  std::string text = place.file;
  if (place.lines.size() == 1) {
    text += " line " + std::to_string(place.lines[0]);
  } else if (place.lines.size() == 2) {
    text +=
        " lines " + std::to_string(place.lines[0]) + (place.run ? " to " : " and ") + std::to_string(place.lines[1]);
  }
  // With no lines, or more than two, only the file is named; an empty file name leaves just ": ".
  return text + ": ";
}

Problem placed(ProblemKind kind, Place place, std::string set, std::string_view words) {
  // Must come before the return, which moves `place` away.
  std::string message = place_text(place);
  message += words;
  return {kind, std::move(place), std::move(set), std::move(message)};
}

std::string_view kind_name(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::file: return "file";
    case ProblemKind::memory: return "memory";
    case ProblemKind::block: return "block";
    case ProblemKind::count: return "count";
    case ProblemKind::refusal: return "refusal";
    case ProblemKind::replaced: return "replaced";
    case ProblemKind::continuity: return "continuity";
    case ProblemKind::window: return "window";
    case ProblemKind::blank_name: return "blank-name";
    case ProblemKind::long_name: return "long-name";
    case ProblemKind::long_line: return "long-line";
    case ProblemKind::no_block: return "no-block";
    case ProblemKind::no_set: return "no-set";
    case ProblemKind::sample_line: return "sample-line";
    case ProblemKind::skipped: return "skipped";
    case ProblemKind::duplicate: return "duplicate";
    case ProblemKind::collision: return "collision";
    case ProblemKind::empty_folder: return "empty-folder";
    case ProblemKind::interrupted: return "interrupted";
  }
  // Reached only by a value that is no enumerator; having no default label lets compilers warn
  // when a new kind lacks its case.
  return "file";
}

std::string_view change_name(TimingChange::Kind kind) {
  switch (kind) {
    case TimingChange::Kind::gap: return "gap";
    case TimingChange::Kind::overlap: return "overlap";
    case TimingChange::Kind::rate: return "rate";
    case TimingChange::Kind::span: return "span";
  }
  return "gap";
}

}  // namespace chansplit
