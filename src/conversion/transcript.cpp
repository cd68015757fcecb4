/*
 * Picks a fixed wording by the kind of file and the checking flag, and joins the name to it;
 * nothing is printed here.
 */
#include "conversion/transcript.hpp"

namespace chansplit {

std::string written_line(Written what, const std::string& name, bool checking) {
  switch (what) {
    // Two literals each add a space, so the name is followed by two.
    case Written::data_file:
      return (checking ? "data would be written into file " : "data were written into file ") + name + " " +
             " in SEIFE format";
    case Written::control_file:
      return (checking ? "Parameter file for SEIFE would be built:    " : "Parameter file for SEIFE was built:    ") +
             name;
    case Written::plot_list:
      return (checking ? "Parameter file for WINPLOT would be built:    "
                       : "Parameter file for WINPLOT was built:    ") +
             name;
    case Written::picture: return (checking ? "Quick look would be drawn:    " : "Quick look was drawn:    ") + name;
  }
  // Every enumerator returns above; only a value outside them gets the bare name.
  return name;
}

}  // namespace chansplit
