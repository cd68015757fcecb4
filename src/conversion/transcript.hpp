// What the transcript says of each file a conversion writes, or in a check
// would write: one wording a file, "was" or "would be".
#pragma once

#include <string>

namespace chansplit {

enum class Written { data_file, control_file, plot_list, picture };

// "data were written into file site.HHZ  in SEIFE format",
// "Parameter file for SEIFE was built:    site.par", and so on.
std::string written_line(Written what, const std::string& name, bool checking);

}  // namespace chansplit
