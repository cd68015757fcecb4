// The two parameter files for the next stages: the control file (.par) for the
// SEIFE filter program and the plot list (.plp) for WINPLOT.
//
// Control file:  "fil  " data-file " " filtered-file   one line per set
//                "twi " start-min start-sec end-min end-sec (number texts)
//                "end  frei"
// Plot list:     "1," set-count "," " 30, 20, 0, 0.8; "  then one name a line
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/files.hpp"
#include "output/time_window.hpp"

namespace chansplit {

// Names of the filtered files, one per completed set, in completion order.
struct FilteredNameList {
  std::vector<std::string> names;
};

void append_filter_line(OutputFile& control_file, const std::string& data_file_name,
                        const std::string& filtered_file_name);

// The SEIFE filter program reads the fil line's names as blank-separated
// words, so a name with a blank or a tab in it reaches it as two names.
bool splits_as_filter_name(std::string_view name);

// The window line: "twi" and the four number texts.
std::string window_line(const TimeWindow& window);

// Writes the window line and the closing line, then moves the control file
// to its final name.
void finish_control_file(OutputFile& control_file, const TimeWindow& window);

void write_plot_list(FileSystem& files, const std::string& plot_list_name, const FilteredNameList& list);

}  // namespace chansplit
