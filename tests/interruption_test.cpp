// The clean-up path of an interruption, through the seam a signal handler or
// console event uses: the flag is set at some read or write of a real run on
// disk, the run unwinds with Interrupted, and what remains is the export and
// complete files only: no temporary, nothing half-written, nothing left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion/run_conversion.hpp"
#include "io/interruption.hpp"
#include "support/export_builder.hpp"
#include "support/interruption_reset.hpp"
#include "support/memory_files.hpp"
#include "support/output_namings.hpp"
#include "support/temp_folder.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace chansplit {
namespace {

// The real file system, with the interruption requested at its n-th read or
// write (counted over the export and all outputs; 0 for never).
class InterruptingFileSystem final : public FileSystem {
 public:
  InterruptingFileSystem(long long at, OutputNaming naming) : disk_(naming), at_(at) {}
  std::atomic<long long> operations = 0;  // a piece's threads count too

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
    bool positioned() const override { return real_->positioned(); }
    // A read past the end is not counted: the threads that index the export
    // take chunks until one ends short, and how many more they have taken
    // by then depends on timing, so the count of reads that find bytes is
    // the same from run to run.
    std::size_t read_at(long long offset, char* buffer, std::size_t size) const override {
      const std::size_t got = real_->read_at(offset, buffer, size);
      if (got > 0) fs_.count();
      return got;
    }
    void skip(long long bytes) override { real_->skip(bytes); }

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
    void write_at(long long offset, std::string_view bytes) override {
      fs_.count();
      real_->write_at(offset, bytes);
    }
    void truncate(long long size) override { real_->truncate(size); }
    std::size_t read_at(long long offset, char* buffer, std::size_t size) override {
      return real_->read_at(offset, buffer, size);
    }
    void commit() override { real_->commit(); }

   private:
    InterruptingFileSystem& fs_;
    std::unique_ptr<OutputFile> real_;
  };

  DiskFileSystem disk_;
  long long at_;
};

// The descriptors the process has open; an unnamed file lives as long as one.
std::size_t open_descriptors() {
#ifdef _WIN32
  return 0;
#else
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
#endif
}

// On every way an output gets its name (linked by either form, copied where
// the link is refused, a named temporary).
class Interruption : public ::testing::TestWithParam<OutputNaming> {};

INSTANTIATE_TEST_SUITE_P(Each, Interruption, ::testing::ValuesIn(testing::output_namings()), testing::naming_name);

// Into a fresh folder, and over the files of an earlier run (where the
// linked path takes a named temporary too): each name holds its earlier
// file or the whole new one, and nothing else is left.
void interrupt_anywhere(OutputNaming naming, bool pieces);

// In order, and in pieces on several threads, where the interruption
// may come in any piece.
TEST_P(Interruption, AtAnyReadOrWriteLeavesOnlyCompleteFiles) {
  for (const bool pieces : {false, true}) {
    SCOPED_TRACE(pieces ? "in pieces" : "in order");
    interrupt_anywhere(GetParam(), pieces);
  }
}

void interrupt_anywhere(OutputNaming naming, bool pieces) {
  // Big enough for several reads of the export and several writes of the
  // first data file.
  const std::string input = testing::export_text(
      {{.key = "HHZ", .samples = testing::ramp(60'000)}, {.key = "HHN", .samples = testing::ramp(7, -3)}});
  testing::ScriptedConsole console;
  const auto convert = [&](const testing::TempFolder& folder, InterruptingFileSystem& fs) {
    folder.write("site.txt", input);
    return convert_export(console, fs,
                          {.folder = folder.path(""),
                           .base = "site",
                           .piece_helpers = pieces ? 3u : 0u,
                           .piece_lines = 500,
                           .pieces_always = pieces});
  };
  testing::TempFolder clean;
  InterruptingFileSystem counting(0, naming);
  ASSERT_EQ(convert(clean, counting), 0);
  const std::vector<std::string> all{"site.HHN", "site.HHZ", "site.par", "site.plp", "site.txt"};
  ASSERT_EQ(clean.names(), all);

  const long long total = counting.operations;
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "over an earlier run's files" : "in a fresh folder");
    for (long long at = 1; at <= total; at += std::max(1LL, total / 50)) {
      SCOPED_TRACE(at);
      const testing::InterruptionReset reset;
      testing::TempFolder folder;
      if (replacing)
        for (const std::string& name : all) folder.write(name, "earlier " + name);
      InterruptingFileSystem fs(at, naming);
      console.errors.clear();
      const std::size_t descriptors = open_descriptors();
      EXPECT_THROW(convert(folder, fs), Interrupted);
      // Nothing open: an unnamed file of the interrupted output is gone.
      EXPECT_EQ(open_descriptors(), descriptors);
      // One line, naming the export; it is the only message.
      EXPECT_EQ(console.errors.rfind(folder.path("site.txt") + ": interrupted ", 0), 0u) << console.errors;
      EXPECT_EQ(console.errors.find('\n'), console.errors.size() - 1);
      EXPECT_TRUE(interruption_requested());
      const std::vector<std::string> left = folder.names();
      if (replacing) EXPECT_EQ(left, all);
      for (const std::string& name : left) {
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;  // a temporary would not be
        const std::string content = folder.read(name);
        if (content != "earlier " + name || !replacing) EXPECT_EQ(content, clean.read(name)) << name;
      }
      EXPECT_EQ(folder.read("site.txt"), input);
    }
  }
  EXPECT_FALSE(interruption_requested());
}

// A pipe nobody writes to, as a stalled export is: the reader of its far end
// waits until it is interrupted. A FIFO on POSIX, a named pipe on Windows.
class SilentPipe {
 public:
  explicit SilentPipe(const testing::TempFolder& folder) {
#ifdef _WIN32
    (void)folder;
    name_ = "\\\\.\\pipe\\chansplit-silent-" + std::to_string(GetCurrentProcessId());
    writer_ =
        CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
#else
    name_ = folder.path("silent");
    if (mkfifo(name_.c_str(), 0600) != 0) name_.clear();
#endif
  }
  ~SilentPipe() { close_writer(); }
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;

  bool made() const {
#ifdef _WIN32
    return writer_ != INVALID_HANDLE_VALUE;
#else
    return !name_.empty();
#endif
  }
  const std::string& name() const { return name_; }
  // Opens the writing end once the reader has opened its own, and keeps it
  // open without writing.
  void hold_open() {
#ifdef _WIN32
    ConnectNamedPipe(writer_, nullptr);
#else
    writer_ = open(name_.c_str(), O_WRONLY);
#endif
  }
  // Ends the reader's wait as the end of the input does.
  void close_writer() {
#ifdef _WIN32
    if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
    writer_ = INVALID_HANDLE_VALUE;
#else
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
#endif
  }

 private:
  std::string name_;
#ifdef _WIN32
  HANDLE writer_ = INVALID_HANDLE_VALUE;
#else
  int writer_ = -1;
#endif
};

#ifndef _WIN32
extern "C" void note_signal(int) {}
#endif

// The real interrupter on a worker blocked in the real read: pthread_kill
// with a handler without SA_RESTART on POSIX, CancelSynchronousIo on the
// worker's thread handle on Windows. Sent every 50 ms, as the batch does,
// it ends the read within a second, and the read says Interrupted.
TEST(Interruption, EndsAWorkersBlockingReadOfAPipe) {
  const testing::InterruptionReset reset;
  testing::TempFolder folder;
  SilentPipe pipe(folder);
  ASSERT_TRUE(pipe.made());
#ifndef _WIN32
  // SIGTERM rather than SIGINT: a test runner started in the background ignores SIGINT.
  struct sigaction handler {
  }, before{};
  handler.sa_handler = note_signal;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGTERM, &handler, &before), 0);
#endif
  std::atomic<bool> reading = false, returned = false, interrupted = false;
  std::thread worker([&] {
    const WorkerRegistration registered;
    DiskFileSystem disk;
    const auto source = disk.open_input(pipe.name());
    reading = true;
    char buffer[64];
    try {
      source->read(buffer, sizeof buffer);
    } catch (const Interrupted&) {
      interrupted = true;
    } catch (const FileError&) {  // the pipe closed, below, when the interruption failed
    }
    returned = true;
  });
  pipe.hold_open();
  while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker is in its read by now, most likely
  EXPECT_FALSE(returned);
  request_interruption(SIGTERM);
  const auto began = std::chrono::steady_clock::now();
  while (!returned && std::chrono::steady_clock::now() - began < std::chrono::seconds(1)) {
    interrupt_workers();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool in_time = returned;
  if (!in_time) {  // lets the worker go, so that the test ends and says what failed
    forget_interruption();
    pipe.close_writer();
  }
  worker.join();
#ifndef _WIN32
  sigaction(SIGTERM, &before, nullptr);
#endif
  EXPECT_TRUE(in_time);
  EXPECT_TRUE(interrupted);
}

}  // namespace
}  // namespace chansplit
