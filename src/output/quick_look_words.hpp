// The quick look's words: what a panel says under its title, a mark's
// label, and the notes under the panels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/quick_look.hpp"

namespace chansplit {

// What a panel says under its title, each a line in the warning colour.
std::vector<std::string> panel_warnings(const TraceProblems& problems);

// A mark's label: "gap 0.250 s", "overlap 0.250 s", "rate 100 &#8594; 200 Hz".
std::string mark_label(const TraceMark& mark);

// "lead: a, b, c." from a capped list, with how many were left out of it.
std::string list_note(std::string_view lead, const CappedList& list, std::string_view separator);

// A note as lines of at most 150 characters, broken after a blank (a note
// without blanks in its first stretch is broken where it must). Counted in
// bytes of the unescaped text, each of which shows as one character.
std::vector<std::string> wrapped(const std::string& note);

}  // namespace chansplit
