// The file system of a check: names are checked as a real run checks them,
// and nothing is created.
#include <memory>

#include "io/files.hpp"
#include "io/paths.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// Takes whatever is written and keeps nothing of it; its one buffer is what
// the formatting writers ask for. Committed, it asks what putting the file
// in place would meet, as a run meets it then.
class DroppedOutput final : public OutputFile {
 public:
  DroppedOutput(FileSystem& real, std::string name) : real_(real), name_(std::move(name)) {}
  void write(std::string_view) override {}
  char* reserve(std::size_t) override { return buffer_.get(); }
  void wrote(std::size_t) override {}
  void write_at(long long, std::string_view) override {}
  void truncate(long long) override {}
  // Nothing is kept, so nothing is read back.
  std::size_t read_at(long long, char*, std::size_t) override { return 0; }
  void commit() override { real_.check_output(name_); }

 private:
  FileSystem& real_;
  std::string name_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(max_reserve);
};

}  // namespace

// A run creates the file in its folder at once and puts it in place at the
// end. On Linux it is unnamed, and a file of its name is only asked about
// then; a named temporary, as on Windows, asks about it before it is created.
std::unique_ptr<OutputFile> CheckingFileSystem::create_output(const std::string& name) {
#ifdef _WIN32
  real_.check_output(name);
#else
  if (const std::string reason = real_.creation_refused(name.substr(0, folder_length(name))); !reason.empty())
    throw FileError("cannot create " + name + ": " + reason, name);
#endif
  return std::make_unique<DroppedOutput>(real_, name);
}

}  // namespace chansplit
