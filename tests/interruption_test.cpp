// The clean-up path of an interruption, through the seam a signal handler or
// console event uses: the flag is set at some read or write of a real run on
// disk, the run unwinds with Interrupted, and what remains is the export and
// complete files only: no temporary, nothing half-written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/interruption.hpp"
#include "run/run_conversion.hpp"
#include "support/export_builder.hpp"
#include "support/memory_files.hpp"
#include "support/temp_folder.hpp"

namespace chansplit {
namespace {

// The real file system, with the interruption requested at its n-th read or
// write (counted over the export and all outputs; 0 for never).
class InterruptingFileSystem final : public FileSystem {
 public:
  explicit InterruptingFileSystem(long long at) : at_(at) {}
  long long operations = 0;

  std::unique_ptr<ByteSource> open_input(const std::string& name) override {
    return std::make_unique<Source>(*this, disk_.open_input(name));
  }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override {
    return std::make_unique<Output>(*this, disk_.create_output(name));
  }

 private:
  void count() {
    if (++operations == at_) request_interruption(2);
  }

  class Source final : public ByteSource {
   public:
    Source(InterruptingFileSystem& fs, std::unique_ptr<ByteSource> real) : fs_(fs), real_(std::move(real)) {}
    std::size_t read(char* buffer, std::size_t size) override {
      fs_.count();
      return real_->read(buffer, size);
    }

   private:
    InterruptingFileSystem& fs_;
    std::unique_ptr<ByteSource> real_;
  };

  class Output final : public OutputFile {
   public:
    Output(InterruptingFileSystem& fs, std::unique_ptr<OutputFile> real) : fs_(fs), real_(std::move(real)) {}
    void write(std::string_view bytes) override {
      fs_.count();
      real_->write(bytes);
    }
    char* reserve(std::size_t size) override { return real_->reserve(size); }
    void wrote(std::size_t size) override {
      fs_.count();
      real_->wrote(size);
    }
    void commit() override { real_->commit(); }

   private:
    InterruptingFileSystem& fs_;
    std::unique_ptr<OutputFile> real_;
  };

  DiskFileSystem disk_;
  long long at_;
};

TEST(Interruption, AtAnyReadOrWriteLeavesOnlyCompleteFiles) {
  // Big enough for several reads of the export and several writes of the
  // first data file.
  const std::string input = testing::export_text(
      {{.key = "HHZ", .samples = testing::ramp(60'000)}, {.key = "HHN", .samples = testing::ramp(7, -3)}});
  testing::ScriptedConsole console;
  const auto convert = [&](const testing::TempFolder& folder, InterruptingFileSystem& fs) {
    folder.write("site.txt", input);
    return convert_export(console, fs, {.folder = folder.path(""), .base = "site"});
  };
  testing::TempFolder clean;
  InterruptingFileSystem counting(0);
  ASSERT_EQ(convert(clean, counting), 0);
  const std::vector<std::string> all{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"};
  ASSERT_EQ(clean.names(), all);

  const long long total = counting.operations;
  for (long long at = 1; at <= total; at += std::max(1LL, total / 50)) {
    SCOPED_TRACE(at);
    testing::TempFolder folder;
    InterruptingFileSystem fs(at);
    console.errors.clear();
    EXPECT_THROW(convert(folder, fs), Interrupted);
    // One line, naming the export; it is the only message.
    EXPECT_EQ(console.errors.rfind(folder.path("site.txt") + ": interrupted ", 0), 0u) << console.errors;
    EXPECT_EQ(console.errors.find('\n'), console.errors.size() - 1);
    EXPECT_TRUE(interruption_requested());
    forget_interruption();
    const std::vector<std::string> left = folder.names();
    for (const std::string& name : left) {
      EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;  // a temporary would not be
      EXPECT_EQ(folder.read(name), clean.read(name)) << name;
    }
    EXPECT_EQ(folder.read("site.txt"), input);
  }
  EXPECT_FALSE(interruption_requested());
}

}  // namespace
}  // namespace chansplit
