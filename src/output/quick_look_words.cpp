/*
 * Builds the picture's wording from counts and capped lists, without drawing anything. The layout
 * reserves one line of height for each string panel_warnings returns, so a problem that did not
 * occur must add no string, not an empty one. Notes are put together by list_note as one string,
 * which wrapped can then break into lines.
 */
#include "output/quick_look_words.hpp"

#include "io/number_text.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// Characters of a note line; longer notes are broken between their entries.
constexpr std::size_t note_characters = 150;

}  // namespace

std::vector<std::string> panel_warnings(const TraceProblems& problems) {
  std::vector<std::string> warnings;
  if (problems.mark_count() > 0) {
    std::string kinds;
    const auto add = [&](long long count, std::string_view one, std::string_view more) {
      if (count == 0) return;
      kinds += (kinds.empty() ? "" : ", ") + counted(count, one, more);
    };
    add(problems.gaps, "gap", "gaps");
    add(problems.overlaps, "overlap", "overlaps");
    add(problems.rate_changes, "rate change", "rate changes");
    // The counts cover all marks but the vector only those kept, so 40 gaps with 32 kept marks
    // read "the first 32 marked".
    const bool all = problems.mark_count() == static_cast<long long>(problems.marks.size());
    warnings.push_back(
        "between blocks: " + kinds + " (" +
        (all ? std::string("marked") : "the first " + std::to_string(problems.marks.size()) + " marked") +
        "; the data file's times after a mark are not the recording's)");
  }
  if (problems.damaged_lines > 0)
    warnings.push_back(counted(problems.damaged_lines, "sample line", "sample lines") + " not as written");
  if (problems.odd_count_lines > 0)
    warnings.push_back(problems.odd_count_lines == 1
                           ? "1 count line not as a recorder writes it"
                           : std::to_string(problems.odd_count_lines) + " count lines not as a recorder writes them");
  if (problems.unconverted_lines > 0)
    warnings.push_back(counted(problems.unconverted_lines, "sample line", "sample lines") +
                       " that no block holds, not converted");
  if (problems.count_misfits > 0)
    warnings.push_back(problems.count_misfits == 1
                           ? "1 block with a count at odds with its times"
                           : std::to_string(problems.count_misfits) + " blocks with counts at odds with their times");
  if (problems.blocks_left_out > 0)
    warnings.push_back(counted(problems.blocks_left_out, "block", "blocks") + " left out");
  return warnings;
}

std::string mark_label(const TraceMark& mark) {
  switch (mark.kind) {
    case TraceMark::Kind::gap: return "gap " + fixed_decimals(mark.seconds, 3) + " s";
    case TraceMark::Kind::overlap: return "overlap " + fixed_decimals(mark.seconds, 3) + " s";
    case TraceMark::Kind::rate_change: break;
  }
  // The arrow is already a character reference, so escaping this label again would show the
  // reference itself as text.
  return "rate " + plain_number_text(mark.from_rate) + " &#8594; " + plain_number_text(mark.to_rate) + " Hz";
}

std::string list_note(std::string_view lead, const CappedList& list, std::string_view separator) {
  std::string note(lead);
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    note += (i == 0 ? std::string(" ") : std::string(separator)) + list.entries[i];
  const long long more = list.count - static_cast<long long>(list.entries.size());
  // With two entries kept of five and ", " as separator the note ends "a, b, and 3 more."; with
  // none kept, a blank stands in for the separator after the lead.
  if (more > 0) note += std::string(list.entries.empty() ? " " : separator) + "and " + std::to_string(more) + " more";
  return note + ".";
}

std::vector<std::string> wrapped(const std::string& note) {
  std::vector<std::string> lines;
  std::string_view rest = note;
  while (rest.size() > note_characters) {
    // The search includes index 150, so a blank just after 150 characters still allows a full
    // line.
    std::size_t cut = rest.rfind(' ', note_characters);
    // A cut at 0 would add an empty line, so a stretch whose only blank leads it is cut at 150 as
    // well.
    if (cut == std::string_view::npos || cut == 0) cut = note_characters;
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  // Runs for short notes too, so the result has at least one line, even for an empty note.
  lines.emplace_back(rest);
  return lines;
}

}  // namespace chansplit
