// Every way a disk output can get its final name, for tests that run on each:
// the unnamed file linked by either form, the unnamed file whose link is
// refused (copied to a named temporary), and the named temporary from the
// start. A system without unnamed files (Windows) has only its named temporary.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/files.hpp"
#include "io/system_features.hpp"

namespace chansplit::testing {

inline std::vector<OutputNaming> output_namings() {
#if CHANSPLIT_UNNAMED_FILES
  std::vector<OutputNaming> namings;
  if (CHANSPLIT_EMPTY_PATH_LINK) namings.push_back(OutputNaming::link_empty_path);
  if (CHANSPLIT_PROC_FD_LINK) namings.push_back(OutputNaming::link_proc_fd);
  namings.insert(namings.end(), {OutputNaming::link_refused, OutputNaming::named_temporary});
  return namings;
#else
  return {OutputNaming::automatic};
#endif
}

inline std::string naming_name(const ::testing::TestParamInfo<OutputNaming>& info) {
  switch (info.param) {
    case OutputNaming::automatic: return "automatic";
    case OutputNaming::link_empty_path: return "link_empty_path";
    case OutputNaming::link_proc_fd: return "link_proc_fd";
    case OutputNaming::link_refused: return "link_refused";
    case OutputNaming::named_temporary: return "named_temporary";
  }
  return "unknown";
}

// Whether an output being written shows a name in its folder.
inline bool named_while_written(OutputNaming naming) {
  return naming == OutputNaming::named_temporary || naming == OutputNaming::automatic;
}

}  // namespace chansplit::testing
