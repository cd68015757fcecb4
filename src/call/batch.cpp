#include "call/batch.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "call/interruption_watch.hpp"
#include "call/json_report.hpp"
#include "io/interruption.hpp"
#include "io/number_text.hpp"

namespace chansplit {
namespace {

// One export's messages, held until it is its turn to be printed. Lines are
// kept in the order they came, each tagged with its stream, so that a
// terminal shows an error where it arose in the transcript.
class HeldConsole final : public Console {
 public:
  HeldConsole(std::string export_name, bool quiet, ExportRecord* record)
      : export_name_(std::move(export_name)), quiet_(quiet), record_(record) {}

  void write(std::string_view text) override {
    if (!quiet_) open_line_ += text;
  }
  void end_line() override {
    if (quiet_) return;
    hold(false, std::move(open_line_));
    open_line_.clear();
  }
  std::optional<std::string> read_line() override { return std::nullopt; }  // nobody answers in a batch
  // A message that is not placed in the export itself gets the export's
  // name in front, so that two site.txt in different folders can be told apart.
  void error(std::string_view message) override { hold(true, export_name_ + ": " + std::string(message)); }
  void report(const Problem& problem) override {
    if (record_) record_->add(problem);
    report_about_call(problem);
  }
  // The record is serialised once the export is finished, and then dropped.
  void forget_record() { record_ = nullptr; }
  // A problem that the report lists with the call's, not the export's.
  void report_about_call(const Problem& problem) {
    if (problem.kind == ProblemKind::interrupted) interruption_ = problem.message;
    if (problem.place.file == export_name_)
      hold(true, problem.message);
    else
      error(problem.message);
  }

  // Everything held, through the console that escapes what it must.
  void print(Console& console) {
    if (!open_line_.empty()) hold(false, std::move(open_line_));
    for (const Line& line : lines_) {
      if (line.is_error) {
        console.error(line.text);
      } else {
        console.write(line.text);
        console.end_line();
      }
    }
    if (dropped_transcript_ > 0)
      console.write_line("... and " + grouped_number(dropped_transcript_) + " more messages");
    if (dropped_errors_ > 0)
      console.error(export_name_ + ": ... and " + grouped_number(dropped_errors_) + " more messages");
    lines_.clear();
    lines_.shrink_to_fit();
  }

  // Of an export a signal stopped, only the line that says so.
  void print_interruption(Console& console) const {
    if (!interruption_.empty()) console.error(interruption_);
  }

 private:
  struct Line {
    bool is_error;
    std::string text;
  };

  void hold(bool is_error, std::string text) {
    if (held_bytes_ + text.size() > held_message_bytes) {
      ++(is_error ? dropped_errors_ : dropped_transcript_);
      return;
    }
    held_bytes_ += text.size();
    lines_.push_back({is_error, std::move(text)});
  }

  std::string export_name_;
  bool quiet_;
  ExportRecord* record_;
  std::string open_line_;
  std::vector<Line> lines_;
  std::size_t held_bytes_ = 0;
  long long dropped_transcript_ = 0;
  long long dropped_errors_ = 0;
  std::string interruption_;
};

struct Slot {
  bool finished = false;  // its transcript may be printed
  int status = 1;
  std::optional<HeldConsole> held;
  std::optional<ExportRecord> record;    // what it did, with the details only for a report
  std::vector<std::string> report_text;  // once finished, its object in the report: all that is kept of it
  Totals totals;                         // and what it counted, for the report's totals
  std::string_view outcome;              // once finished, as the report says it; empty for never started
};

// Shared by the workers and the printing thread; every field under `lock`.
struct Schedule {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Slot> slots;
  // The exports of each group, in order, under its first export's index;
  // empty for the others. Set before the workers start, read only after.
  std::vector<std::vector<std::size_t>> members;
  std::size_t next_to_start = 0;  // the next group's first export
  std::size_t printed = 0;
  std::size_t ahead = 1;    // how far past the oldest unprinted export workers may start
  std::size_t running = 0;  // workers that have not yet returned
  bool stop = false;
  // The workers a call of one export leaves idle, which take its pieces;
  // a campaign keeps one export a worker. Set before the workers start.
  unsigned piece_helpers = 0;
};

// A worker counts as running until it returns, after its registration for
// interruptions is gone.
class Running {
 public:
  explicit Running(Schedule& schedule) : schedule_(schedule) {}
  ~Running() {
    std::lock_guard lock(schedule_.lock);
    --schedule_.running;
    schedule_.changed.notify_all();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Schedule& schedule_;
};

int convert_one(const BatchExport& item, HeldConsole& console, FileSystem& files, std::optional<ChannelSet>& set,
                GroupRecord* group, ExportRecord* record, unsigned piece_helpers) {
  if (!item.refusal.empty()) {
    if (!item.refusal_said)
      console.report(refusal_problem(item));
    else if (record)
      record->add(refusal_problem(item));
    if (!item.only_checked) return 1;
  }
  try {
    if (!set) set.emplace();
    if (!item.only_checked) {
      ExportJob job = item.job;
      job.piece_helpers = piece_helpers;
      return convert_export(console, files, job, *set, group, record);
    }
    // Read and checked through a file system that writes nothing, so that
    // its damage is said too. Its sets are no record's: none is written,
    // and what an earlier export of its group wrote is not in its way.
    CheckingFileSystem checking(files);
    ExportJob job = item.job;
    job.check = true;
    convert_export(console, checking, job, *set, nullptr, nullptr);
    return 1;
  } catch (const Interrupted&) {
    throw;
  } catch (const std::exception& error) {  // e.g. no memory for this export's store
    console.report({ProblemKind::memory, {}, "", std::string("cannot convert: ") + error.what()});
    return 1;
  }
}

// A finished export's outcome, and for a report the text the report takes;
// the record is dropped, so that no more than that text waits for the
// export's turn.
void serialise_record(Slot& slot, bool interrupted) {
  if (!slot.record) return;
  slot.record->status = slot.status;
  slot.record->interrupted = interrupted;
  slot.outcome = outcome(*slot.record);
  slot.held->forget_record();
  slot.totals = slot.record->totals;
  if (slot.record->keep_details) slot.report_text = export_json_parts(*slot.record);
  slot.record.reset();
}

// Moves next_to_start past the exports that are converted with their group's first.
void skip_later_members(Schedule& schedule) {
  while (schedule.next_to_start < schedule.members.size() && schedule.members[schedule.next_to_start].empty())
    ++schedule.next_to_start;
}

void work(Schedule& schedule, const std::vector<BatchExport>& exports, FileSystem& files, bool quiet, bool details) {
  const Running running(schedule);
  WorkerRegistration registered;  // so that a signal can end a blocking read of this thread
  std::optional<ChannelSet> set;  // this worker's one store, made when first needed
  for (;;) {
    std::size_t first;
    {
      std::unique_lock lock(schedule.lock);
      // Finished transcripts wait for the ones before them; starting only a
      // bounded distance ahead bounds the memory they hold.
      schedule.changed.wait(lock, [&] {
        skip_later_members(schedule);
        return schedule.stop || schedule.next_to_start >= exports.size() ||
               schedule.next_to_start < schedule.printed + schedule.ahead;
      });
      if (schedule.stop || schedule.next_to_start >= exports.size()) return;
      if (interruption_requested()) {
        schedule.stop = true;
        schedule.changed.notify_all();
        return;
      }
      first = schedule.next_to_start++;
    }
    const std::vector<std::size_t>& group = schedule.members[first];
    GroupRecord written;  // what the group's exports wrote, for the later ones
    for (const std::size_t index : group) {
      Slot& slot = schedule.slots[index];  // this worker's alone until it is marked finished
      {
        std::lock_guard lock(schedule.lock);
        ExportRecord& record = slot.record.emplace();
        record.export_name = exports[index].name;
        record.keep_details = details;
        slot.held.emplace(exports[index].name, quiet, &record);
      }
      bool interrupted = false;
      try {
        slot.status = convert_one(exports[index], *slot.held, files, set, group.size() > 1 ? &written : nullptr,
                                  &*slot.record, schedule.piece_helpers);
      } catch (const Interrupted&) {
        interrupted = true;  // its temporaries are gone with the unwound run
      }
      serialise_record(slot, interrupted);
      std::lock_guard lock(schedule.lock);
      slot.finished = !interrupted;
      if (interrupted) schedule.stop = true;
      schedule.changed.notify_all();
      if (schedule.stop) return;
    }
  }
}

// The summary's lines: the exports counted by outcome, in the report's
// words, leaving out the outcomes none has; then the paths of each outcome
// but converted, at most ten. An export an interruption kept from starting
// counts as interrupted.
std::vector<std::string> summary(const std::vector<BatchExport>& exports, const std::vector<Slot>& slots, bool check) {
  const std::string_view checked[] = {"would be converted", "would be converted with warnings",
                                      "would not be converted", "interrupted"};
  constexpr std::size_t most_paths = 10;
  std::vector<std::string> lines{grouped_number(static_cast<long long>(exports.size())) + " exports"};
  const char* separator = ": ";
  const auto& outcomes = export_outcomes;
  for (std::size_t kind = 0; kind < std::size(outcomes); ++kind) {
    long long count = 0;
    std::string paths;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const std::string_view outcome = slots[i].outcome.empty() ? outcomes[3] : slots[i].outcome;
      if (outcome != outcomes[kind]) continue;
      if (++count <= static_cast<long long>(most_paths)) paths += (count == 1 ? "" : ", ") + exports[i].name;
    }
    if (count == 0) continue;
    const std::string_view said = check ? checked[kind] : outcomes[kind];
    lines.front() += separator + grouped_number(count) + " " + std::string(said);
    separator = ", ";
    if (kind == 0) continue;
    if (count > static_cast<long long>(most_paths))
      paths += " and " + grouped_number(count - static_cast<long long>(most_paths)) + " more";
    lines.push_back(std::string(said) + ": " + paths);
  }
  return lines;
}

// Hands an export's text to the report, in the order given, and drops it.
void hand_over(Slot& slot, JsonReport* report) {
  if (!report || slot.report_text.empty()) return;
  report->add_parts(slot.report_text, slot.totals);
  slot.report_text = {};
}

// Workers that do not return are left where they are: the finished exports'
// transcripts are printed and each export still being converted named, as
// the call is given up. The report gets those exports too, by name alone: a
// stuck worker may still be writing into its export's record.
void say_what_is_lost(Console& console, Schedule& schedule, const std::vector<BatchExport>& exports,
                      JsonReport* report) {
  std::unique_lock lock(schedule.lock);
  for (std::size_t i = schedule.printed; i < exports.size(); ++i) {
    Slot& slot = schedule.slots[i];
    if (slot.finished) {
      slot.held->print(console);
      hand_over(slot, report);
    } else if (slot.held) {
      const std::string message = stuck_read_text(exports[i].name);
      console.error(message);
      if (report) {
        ExportRecord stuck;
        stuck.export_name = exports[i].name;
        stuck.interrupted = true;
        stuck.add(Problem{ProblemKind::interrupted, at(exports[i].name), "", message});
        report->add(stuck);
      }
    }
  }
  if (report) report->finish();
}

}  // namespace

Problem refusal_problem(const BatchExport& item) {
  if (item.refusal_is_message) return {item.refusal_kind, at(item.name), "", item.refusal};
  return placed(item.refusal_kind, at(item.name), "", item.refusal);
}

namespace {

// Up to `wanted` workers started; the reason where none could be.
std::string start_workers(std::vector<std::thread>& workers, std::size_t wanted, Schedule& schedule,
                          const std::vector<BatchExport>& exports, FileSystem& files, const BatchSettings& settings) {
  for (std::size_t i = 0; i < wanted; ++i) {
    {
      std::lock_guard lock(schedule.lock);
      ++schedule.running;
    }
    try {
      workers.emplace_back(work, std::ref(schedule), std::cref(exports), std::ref(files),
                           settings.quiet || !settings.transcript, settings.report != nullptr);
    } catch (const std::system_error& error) {
      std::lock_guard lock(schedule.lock);
      --schedule.running;
      return error.what();
    }
  }
  return {};
}

// This thread prints, export by export in the given order, as each is
// ready. False when an interruption stopped it.
bool print_in_order(Console& console, Schedule& schedule, const std::vector<BatchExport>& exports, JsonReport* report) {
  for (;;) {
    std::unique_lock lock(schedule.lock);
    if (schedule.printed == exports.size()) return true;
    Slot& next = schedule.slots[schedule.printed];
    if (next.finished) {
      lock.unlock();
      next.held->print(console);
      hand_over(next, report);
      lock.lock();
      next.held.reset();
      ++schedule.printed;
      schedule.changed.notify_all();
      continue;
    }
    if (schedule.stop || interruption_requested()) {
      schedule.stop = true;
      schedule.changed.notify_all();
      return false;
    }
    // The signal handler cannot wake this thread, so it looks now and then.
    schedule.changed.wait_for(lock, interruption_resend);
  }
}

// Once the workers stopped: the exports that finished before, and the line
// of each one stopped, still in order.
[[noreturn]] void end_interrupted(Console& console, Schedule& schedule, const std::vector<BatchExport>& exports,
                                  const BatchSettings& settings) {
  for (std::size_t i = schedule.printed; i < exports.size(); ++i) {
    Slot& slot = schedule.slots[i];
    if (slot.finished) {
      slot.held->print(console);
      hand_over(slot, settings.report);
    } else if (slot.held) {
      slot.held->print_interruption(console);
      hand_over(slot, settings.report);
    }
  }
  if (exports.size() > 1)
    for (const std::string& line : summary(exports, schedule.slots, settings.check)) console.error(line);
  throw Interrupted();
}

}  // namespace

int run_batch(Console& console, FileSystem& files, const std::vector<BatchExport>& exports,
              const BatchSettings& settings) {
  Schedule schedule;
  schedule.slots.resize(exports.size());
  schedule.members.resize(exports.size());
  for (std::size_t i = 0; i < exports.size(); ++i)
    schedule.members[exports[i].group == BatchExport::own ? i : exports[i].group].push_back(i);
  const std::size_t wanted = std::max<std::size_t>(1, std::min<std::size_t>(settings.workers, exports.size()));
  schedule.ahead = 2 * wanted;
  if (exports.size() == 1 && settings.workers > 1) schedule.piece_helpers = static_cast<unsigned>(settings.workers - 1);

  std::vector<std::thread> workers;
  const std::string start_failure = start_workers(workers, wanted, schedule, exports, files, settings);
  if (workers.empty()) {
    console.error("cannot start a worker thread: " + start_failure);
    return 1;
  }
  const bool interrupted = !print_in_order(console, schedule, exports, settings.report);
  const auto all_returned = [&](std::chrono::milliseconds at_most) {
    std::unique_lock lock(schedule.lock);
    return schedule.changed.wait_for(lock, at_most, [&] { return schedule.running == 0; });
  };
  if (interrupted && !workers_returned(all_returned))
    give_up_call([&] { say_what_is_lost(console, schedule, exports, settings.report); });
  for (std::thread& worker : workers) worker.join();
  if (interrupted) end_interrupted(console, schedule, exports, settings);

  int status = 0;
  for (const Slot& slot : schedule.slots) status = slot.status == 0 ? status : 1;
  // Quiet and all well: nothing at all, as cron wants it.
  if (exports.size() > 1 && !(settings.quiet && status == 0))
    for (const std::string& line : summary(exports, schedule.slots, settings.check)) console.error(line);
  return status;
}

}  // namespace chansplit
