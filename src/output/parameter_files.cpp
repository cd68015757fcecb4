/*
 * Writes the control file's lines and the whole plot list. The control file grows through its
 * caller: the fil lines go in first, then finish_control_file adds the window and closing lines
 * and commits, so it must come last. The plot list is created, filled and committed in one call.
 */
#include "output/parameter_files.hpp"

#include "io/number_text.hpp"
#include "io/text.hpp"

namespace chansplit {

void append_filter_line(OutputFile& control_file, const std::string& data_file_name,
                        const std::string& filtered_file_name) {
  control_file.write_line("fil  " + data_file_name + " " + filtered_file_name);
}

bool splits_as_filter_name(std::string_view name) {
  for (const char c : name)
    if (is_blank(c)) return true;
  return false;
}

std::string window_line(const TimeWindow& window) {
  // Each number text begins with a blank or a minus sign, which separates them.
  return "twi " + number_text(window.start_minutes) + number_text(window.start_seconds) +
         number_text(window.end_minutes) + number_text(window.end_seconds);
}

void finish_control_file(OutputFile& control_file, const TimeWindow& window) {
  control_file.write_line(window_line(window));
  control_file.write_line("end  frei");
  control_file.commit();
}

void write_plot_list(FileSystem& files, const std::string& plot_list_name, const FilteredNameList& list) {
  const auto plot_list = files.create_output(plot_list_name);
  // The count and the name lines come from the same list, so they agree.
  plot_list->write_line("1," + number_text(static_cast<double>(list.names.size())) + "," + " 30, 20, 0, 0.8; ");
  for (const std::string& name : list.names) plot_list->write_line(name);
  plot_list->commit();
}

}  // namespace chansplit
