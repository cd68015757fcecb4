// Several exports converted at the same time, each on a worker thread with its
// own store and buffers. Each export's transcript and problems are held back
// and printed whole, in the order the exports were given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "conversion/run_conversion.hpp"
#include "io/console.hpp"
#include "io/files.hpp"

namespace chansplit {

struct BatchExport {
  std::string name;  // the export's path as given, e.g. "a/site.txt"
  ExportJob job;
  std::string refusal;  // why it is not even opened; empty when it can be converted
  ProblemKind refusal_kind = ProblemKind::skipped;
  bool refusal_is_message = false;  // the refusal is the whole message, naming the export itself
  bool refusal_said = false;        // said once before the batch, for all the exports it concerns
  // The refusal is said, then the export is read and checked as --check
  // does, and nothing of it is written (its files would be another's).
  bool only_checked = false;
  // Exports whose files could meet in one folder form a group, converted one
  // after another in the given order on one worker: the index of the
  // group's first export, or `own` for an export of its own.
  static constexpr std::size_t own = static_cast<std::size_t>(-1);
  std::size_t group = own;
};

class JsonReport;

struct BatchSettings {
  unsigned workers = 1;          // at most one per export is started
  bool quiet = false;            // drop the transcripts, keep the problems; silent when all is well
  bool transcript = true;        // false: the transcripts are dropped, standard output holds the report
  JsonReport* report = nullptr;  // gets each export's record once it is printed
  bool check = false;            // nothing is written: the summary says what would be
};

// What one export may hold back: beyond this, messages are only counted.
inline constexpr std::size_t held_message_bytes = 1024 * 1024;

// Returns 0 when every export converted fully, 1 otherwise. Exports of one
// group run on one worker, so what they write does not depend on timing.
// After more than one export, a summary goes to the error stream: the
// exports by outcome, as the report gives it, and the paths of each outcome
// but converted. On Ctrl-C or SIGTERM each worker's blocking read is
// interrupted (and again every 50 ms), the conversions unwind, the finished
// exports' transcripts and the summary are printed in order and Interrupted
// is thrown. A worker still not back
// after a second is left behind: the registered temporaries are removed and
// the process ends by the signal from here.
int run_batch(Console& console, FileSystem& files, const std::vector<BatchExport>& exports,
              const BatchSettings& settings);

// What is said of an export that is not even opened.
Problem refusal_problem(const BatchExport& item);

}  // namespace chansplit
