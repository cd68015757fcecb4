/*
 * Serves inputs as views of strings in the file system's map, and gathers each output in a string
 * of its own that enters the map only on commit. Outputs draw on one shared write budget under the
 * file system's lock, and one destroyed without a commit returns what it took. Outputs hold a
 * reference to their file system and inputs hold views of its strings, so it must outlive both,
 * and an input's map entry must stay unaltered while it is being read.
 */
#include "support/memory_files.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace chansplit::testing {
namespace {

// Read at offsets from several threads at once, and in order from one.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string_view bytes, std::string name, const Faults& faults)
      : bytes_(bytes),
        whole_(bytes),
        name_(std::move(name)),
        change_at_read_(faults.change_at_read),
        change_at_offset_read_(faults.change_at_offset_read),
        changed_(faults.changed_input) {}
  bool positioned() const override { return true; }
  std::size_t read_at(long long offset, char* buffer, std::size_t size) const override {
    const std::lock_guard hold(lock_);
    // The counter goes up before the comparison, so the first read is number 1 and a setting of 0
    // never matches. The changed content already serves this read.
    if (++offset_reads_ == change_at_offset_read_) change();
    // Clamping makes a read past the end return 0 bytes: with 10 bytes, offset 8 and size 5 give
    // 2, offset 12 gives none.
    const std::size_t from = std::min(static_cast<std::size_t>(offset), whole_.size());
    const std::size_t n = std::min(size, whole_.size() - from);
    std::memcpy(buffer, whole_.data() + from, n);
    return n;
  }
  void skip(long long bytes) override {
    const std::lock_guard hold(lock_);
    bytes_.remove_prefix(std::min(static_cast<std::size_t>(bytes), bytes_.size()));
  }
  bool same_file(const std::string& name) const override { return name == name_; }
  std::size_t read(char* buffer, std::size_t size) override {
    const std::lock_guard hold(lock_);
    if (++reads_ == change_at_read_) change();
    const std::size_t n = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  // Called with lock_ held. The bytes consumed so far are the length of whole_ less that of
  // bytes_, which is always its tail, and reading in order goes on from that position. If 6 of 10
  // bytes were read and the new content has 4, nothing is left. It is const, with mutable members,
  // because read_at is const.
  void change() const {
    const std::size_t at = whole_.size() - bytes_.size();
    whole_ = changed_;
    bytes_ = whole_.substr(std::min(at, whole_.size()));
  }

  mutable std::mutex lock_;
  mutable std::string_view bytes_;
  mutable std::string_view whole_;
  std::string name_;
  const int change_at_read_;
  const int change_at_offset_read_;
  int reads_ = 0;
  mutable int offset_reads_ = 0;
  const std::string changed_;
};

class MemoryOutput final : public OutputFile {
 public:
  MemoryOutput(MemoryFileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) { ++fs_.open_outputs; }
  // A file that is not kept gives its room back, as a removed file does.
  ~MemoryOutput() override {
    --fs_.open_outputs;
    if (!committed_) give_back(taken_);
  }

  void write(std::string_view bytes) override {
    // Charged before appending, so a write that finds no room leaves the content as it was.
    take_from_budget(bytes.size());
    content_ += bytes;
  }
  // The pointer is good only until content_ next changes size, so wrote must follow before any
  // other write. With 100 bytes held, reserve(50) grows the content to 150, and wrote(20) cuts it
  // to 120 and charges 20.
  char* reserve(std::size_t size) override {
    reserved_ = content_.size();
    content_.resize(reserved_ + size);
    return content_.data() + reserved_;
  }
  void wrote(std::size_t size) override {
    content_.resize(reserved_ + size);
    take_from_budget(size);
  }
  // From several threads at once too, as a file takes them; past the end
  // the file grows (a hole reads as NULs), and only that takes room.
  void write_at(long long offset, std::string_view bytes) override {
    const std::lock_guard lock(*fs_.lock);
    const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
    if (end > content_.size()) {
      // The lock is already held here and std::mutex is not recursive, so the variant that locks
      // would deadlock. With 10 bytes held, 5 bytes at offset 8 end at 13 and charge 3.
      take_from_budget_locked(end - content_.size());
      content_.resize(end, '\0');
    }
    content_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    fs_.positioned_bytes += static_cast<long long>(bytes.size());
  }
  // The size must not exceed the present length, as the difference is unsigned.
  void truncate(long long size) override {
    give_back(content_.size() - static_cast<std::size_t>(size));
    content_.resize(static_cast<std::size_t>(size));
  }
  std::size_t read_at(long long offset, char* buffer, std::size_t size) override {
    const std::size_t from = std::min(static_cast<std::size_t>(offset), content_.size());
    const std::size_t n = std::min(size, content_.size() - from);
    std::memcpy(buffer, content_.data() + from, n);
    return n;
  }
  void commit() override {
    // Refused before anything moves, so the output stays uncommitted and its destructor still
    // returns its room.
    if (fs_.faults.refuse_commit.count(name_))
      throw FileError("cannot replace " + name_ + ": Input/output error", name_);
    fs_.files[name_] = std::move(content_);
    fs_.committed.push_back(name_);
    content_.clear();
    committed_ = true;
  }

 private:
  void give_back(std::size_t size) {
    const std::lock_guard lock(*fs_.lock);
    // An output never returns more than it took. Without a limit taken_ stays 0, and the check
    // below keeps the negative budget that means no limit.
    size = std::min(size, taken_);
    taken_ -= size;
    if (fs_.faults.write_budget >= 0) fs_.faults.write_budget += static_cast<long long>(size);
  }

  void take_from_budget(std::size_t size) {
    const std::lock_guard lock(*fs_.lock);
    take_from_budget_locked(size);
  }
  // Needs the file system's lock held. An exact fit passes: from a budget of 10, 8 bytes leave 2,
  // then 3 more throw and charge nothing.
  void take_from_budget_locked(std::size_t size) {
    if (fs_.faults.write_budget < 0) return;
    if (static_cast<long long>(size) > fs_.faults.write_budget)
      throw FileError("cannot write " + name_ + ": No space left on device", name_);
    fs_.faults.write_budget -= static_cast<long long>(size);
    taken_ += size;
  }

  MemoryFileSystem& fs_;
  std::string name_;
  std::string content_;
  std::size_t reserved_ = 0;
  std::size_t taken_ = 0;  // of the write budget
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> MemoryFileSystem::open_input(const std::string& name) {
  const auto found = files.find(name);
  if (found == files.end()) throw FileError("cannot open input file " + name + ": No such file or directory", name);
  // Each opened source counts its own reads, so opening the file again starts the change counters
  // afresh.
  return std::make_unique<MemorySource>(found->second, name, faults);
}

std::unique_ptr<OutputFile> MemoryFileSystem::create_output(const std::string& name) {
  // Recorded before the refusal, so refused names are listed too.
  created.push_back(name);
  if (faults.refuse_create.count(name)) throw FileError("cannot create " + name + ": Permission denied", name);
  return std::make_unique<MemoryOutput>(*this, name);
}

std::optional<std::string> ScriptedConsole::read_line() {
  // Running out of answers gives no value, unlike an empty answer, which is a line of its own.
  if (answers_.empty()) return std::nullopt;
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  transcript += answer + "\n";  // as a terminal echoes it
  return answer;
}

void ScriptedConsole::error(std::string_view message) {
  errors += message;
  errors += '\n';
}

}  // namespace chansplit::testing
