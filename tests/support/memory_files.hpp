// In-memory stand-ins for the file system and the text window, so that a test
// (or the fuzzer) drives a whole run without touching the disk.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/files.hpp"

namespace chansplit::testing {

// Faults a MemoryFileSystem injects.
struct Faults {
  std::set<std::string> refuse_create;
  std::set<std::string> refuse_commit;
  long long write_budget = -1;  // bytes all outputs may still take; -1 for no limit
  // The input becomes `changed_input` just before its read in order number
  // `change_at_read`, or its read at an offset (as the plan of its pieces
  // and the pieces make) number `change_at_offset_read`, counted from 1, as
  // an export still being copied or written over would; 0 for never.
  int change_at_read = 0;
  int change_at_offset_read = 0;
  std::string changed_input;
};

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem() = default;
  explicit MemoryFileSystem(Faults faults_) : faults(std::move(faults_)) {}

  std::map<std::string, std::string> files;  // committed files by name
  std::vector<std::string> created;          // every create_output, in order
  std::vector<std::string> committed;        // every commit, in order: what a run leaves
  // Bytes written at an offset (line 2, and a piece's lines), which the
  // threads of an export's pieces write at once, under the lock; the write
  // budget is taken under it too.
  long long positioned_bytes = 0;
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  int open_outputs = 0;  // created and not yet destroyed

  Faults faults;
  bool names_ignore_case = false;  // what ignores_case answers, as a FAT card would
  int case_probes = 0;             // how often it was asked

  std::unique_ptr<ByteSource> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> create_output(const std::string& name) override;
  bool ignores_case(const std::string&) override {
    ++case_probes;
    return names_ignore_case;
  }
};

class ScriptedConsole final : public Console {
 public:
  explicit ScriptedConsole(std::deque<std::string> answers = {}) : answers_(std::move(answers)) {}

  std::string transcript;         // what the screen shows; each answer is shown after its prompt
  std::string errors;             // standard error, one message a line
  std::vector<Problem> problems;  // the records of the messages that were problems

  void write(std::string_view text) override { transcript += text; }
  void end_line() override { transcript += '\n'; }
  std::optional<std::string> read_line() override;
  void error(std::string_view message) override;
  void report(const Problem& problem) override {
    problems.push_back(problem);
    error(problem.message);
  }

 private:
  std::deque<std::string> answers_;
};

}  // namespace chansplit::testing
