// The real file system's output file: written whole under a name of its
// own (an unnamed file, or a named temporary), and put in place under its
// final name only once complete.
#include "io/disk_output.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "io/buffered_output.hpp"
#include "io/disk_calls.hpp"
#include "io/interruption.hpp"
#include "io/paths.hpp"
#include "io/system_features.hpp"

namespace chansplit::disk {
namespace {

// Sixteen hex digits of a hash of `text`.
std::string hex_hash(const std::string& text) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(std::hash<std::string>{}(text)));
  return hash;
}

// Whether the last part of `name` fits the longest name its folder takes.
bool name_fits(const std::string& name) {
  const std::string folder = folder_part(name);
  return name.size() - folder.size() <= static_cast<std::size_t>(longest_name(folder));
}

// The temporary for `name`: the final name with the process number, so that
// a leftover shows whose it was; where that is longer than the file system
// allows, a short name in the same folder, from a hash of the final name.
std::string temporary_name(const std::string& name, bool short_form, int attempt) {
  std::string temporary;
#ifdef _WIN32
  // Windows counts the whole path, so its short temporary is no longer than
  // the final name and fits wherever that does: "~" and hex digits of a hash
  // of the name, the process and the attempt, with ".tmp" where there is room.
  if (short_form) {
    const std::size_t length = name.size() - folder_length(name);
    const bool room_for_tmp = length >= 12;
    const std::size_t digits = std::clamp<std::size_t>(length - 1 - (room_for_tmp ? 4 : 0), 2, 16);
    const std::string keyed = name + "|" + std::to_string(current_process()) + "|" + std::to_string(attempt);
    return folder_part(name) + "~" + hex_hash(keyed).substr(0, digits) + (room_for_tmp ? ".tmp" : "");
  }
#endif
  if (short_form) {
    temporary = folder_part(name) + "." + hex_hash(name);
  } else {
    temporary = name;
  }
  temporary.append(".").append(std::to_string(current_process()));
  if (attempt > 0) temporary.append("-").append(std::to_string(attempt));
  return temporary.append(".tmp");
}

constexpr int last_attempt = 100;  // of the names a temporary tries, counted from 0

// On Linux a new output is written as an unnamed file in its folder
// (O_TMPFILE) and linked under its final name once complete: one directory
// operation per file, where a named temporary and its rename take three, each
// holding the folder's lock, and an unnamed file vanishes with the process
// however it ends. Where the name exists, the complete file is linked under a
// named temporary and renamed over it, so a final name is never half-written.
// Where the file system has no unnamed files (FAT and exFAT, some network
// mounts) or neither link form is allowed, and on Windows, a named temporary
// from the start. Named temporaries are registered for the interruption.
//
// Its states (state_):
//
//   none --O_TMPFILE--------> unnamed --commit: linked under the name--> committed
//    |                          |
//    |                          | commit where the name is taken: linked under a
//    |                          | named temporary; where no link form is allowed:
//    |                          | copied into a new named temporary
//    | create NAME.PID.tmp      v
//    +--------------------> temporary --commit: closed, renamed over the name--> committed
//
// Destroyed before `committed`, an unnamed file goes with its descriptor and
// a temporary is removed; a name tried but not taken (someone else's) is left.
class DiskOutput final : public BufferedOutput {
 public:
  // With an input, a name that leads to it is refused (SameFileError)
  // before that file is replaced.
  DiskOutput(std::string name, OutputNaming naming, std::atomic<unsigned>& refused_links,
             const ByteSource* input = nullptr)
      : BufferedOutput(256 * 1024),
        name_(std::move(name)),
        naming_(naming),
        refused_links_(refused_links),
        input_(input) {
#if CHANSPLIT_UNNAMED_FILES
    if (naming_ != OutputNaming::named_temporary && (refused_links_.load() & both_links) != both_links) {
      const std::string folder = folder_part(name_);
      // Readable too, for the copy when the file cannot be linked after all.
      fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd_ < 0 && !no_unnamed_files(errno)) fail("create", name_, std::strerror(errno));
    }
#endif
    if (fd_ >= 0) {
      state_ = State::unnamed;
      return;
    }
    try {
      create_named_temporary();
    } catch (...) {  // no destructor runs for a constructor that throws
      if (fd_ >= 0) close_file(fd_);
      throw;
    }
  }

  ~DiskOutput() override {
    if (fd_ >= 0) close_file(fd_);
    if (state_ == State::temporary) remove_file(temp_name_);
    forget_temporary(temp_token_);
  }
  DiskOutput(const DiskOutput&) = delete;
  DiskOutput& operator=(const DiskOutput&) = delete;

  void write_at(long long offset, std::string_view bytes) override {
    flush();
    if (const char* reason = write_whole_at(fd_, bytes.data(), bytes.size(), offset)) fail("write", name_, reason);
    if (!at_end(fd_, on_disk_)) fail("write", name_, std::strerror(errno));
  }

  void truncate(long long size) override {
    if (size >= on_disk_) {
      keep_gathered(static_cast<std::size_t>(size - on_disk_));
      return;
    }
    keep_gathered(0);
    if (!cut_file(fd_, size)) fail("write", name_, std::strerror(errno));
    on_disk_ = size;
  }

  std::size_t read_at(long long offset, char* buffer, std::size_t size) override {
    flush();
    const long long got = read_whole_at(fd_, buffer, size, offset);
    if (got < 0) fail("read back", name_, std::strerror(errno));
    if (!at_end(fd_, on_disk_)) fail("read back", name_, std::strerror(errno));
    return static_cast<std::size_t>(got);
  }

  void commit() override {
    flush();
#if CHANSPLIT_UNNAMED_FILES
    if (state_ == State::unnamed) return commit_unnamed();
#endif
    close_and_replace();
  }

 private:
  // Bits of refused_links_: the link forms this file system refused.
  static constexpr unsigned empty_path_refused = 1, proc_refused = 2, both_links = 3;

  enum class State {
    none,       // no file yet
    unnamed,    // fd_ an unnamed file in the final name's folder
    temporary,  // fd_ (or, once closed, temp_name_) a registered named temporary
    committed,  // in place under name_; nothing of it to remove
  };

  // A file under the final name that is the export itself, or is
  // protected from writing, is not replaced.
  void refuse_replacing() {
    if (input_) refuse_same_file(name_, *input_);
    refuse_protected(name_);
  }

  // Beside the final name, so the closing rename stays within one folder.
  void create_named_temporary() {
    refuse_replacing();
    take_temporary_name([this](const std::string& name) {
      // Readable too: a data file is read back for its quick-look panel.
      fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | binary_flag, 0666);
      return fd_ >= 0;
    });
  }

  // A free temporary name beside the final one, taken by `take`, which says
  // whether it got the name (errno says why not); then registered.
  template <typename Take>
  void take_temporary_name(const Take& take) {
    bool short_form = false;
#ifdef _WIN32
    const auto short_needed = short_temporary(name_);  // before anything is created
    if (!short_needed) fail("create", name_, path_too_long);
    short_form = *short_needed;
#endif
    for (int attempt = 0;; ++attempt) {
      temp_name_ = temporary_name(name_, short_form, attempt);
      if (take(temp_name_)) break;
      if (errno == ENAMETOOLONG && !short_form) {
        // Only the temporary's name may be too long; a final name that is
        // would fail only at the closing rename, after all the writing.
        if (!name_fits(name_)) fail("create", name_, std::strerror(ENAMETOOLONG));
        short_form = true;
        attempt = -1;
        continue;
      }
      if (errno != EEXIST || attempt == last_attempt) fail("create", name_, std::strerror(errno));
    }
    register_named();
  }

  // A registry that has been emptied by an interruption removes the file at
  // once, and the file stays in its state before.
  void register_named() {
    temp_token_ = register_temporary(temp_name_);
    state_ = State::temporary;
  }

  void close_and_replace() {
    const int fd = fd_;
    fd_ = -1;
    if (close_file(fd) != 0) fail("close", name_, std::strerror(errno));
    if (const std::string reason = replace_file(temp_name_, name_); !reason.empty()) fail("replace", name_, reason);
    state_ = State::committed;
    forget_temporary(temp_token_);
  }

#if CHANSPLIT_UNNAMED_FILES
  static bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
  }

  void commit_unnamed() {
    if (link_as(name_)) {
      const int fd = fd_;
      fd_ = -1;
      if (close_file(fd) != 0) {  // the name is new and ours: take it back
        const int error = errno;
        remove_file(name_);
        fail("close", name_, std::strerror(error));
      }
      state_ = State::committed;
      return;
    }
    if (errno == EEXIST) {
      // Only now is a file there to be asked about; refused, the unnamed
      // file goes with its descriptor.
      refuse_replacing();
      link_named_temporary();
    } else if (no_unnamed_files(errno) && (refused_links_.load() & both_links) == both_links) {
      copy_to_named_temporary();
    } else {
      fail("create", name_, std::strerror(errno));
    }
    close_and_replace();
  }

  // Gives the unnamed file the name `target`: by AT_EMPTY_PATH (Linux 6.10
  // allows it for a file the process opened itself; before, only with
  // CAP_DAC_READ_SEARCH), else through /proc/self/fd. A form refused once
  // is not tried again by this file system.
  bool link_as(const std::string& target) {
    if (naming_ == OutputNaming::link_refused) refused_links_.fetch_or(both_links);
    [[maybe_unused]] const unsigned refused = refused_links_.load();
#if CHANSPLIT_EMPTY_PATH_LINK
    if (naming_ != OutputNaming::link_proc_fd && !(refused & empty_path_refused)) {
      if (::linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno != ENOENT || naming_ == OutputNaming::link_empty_path) return false;
    }
#endif
#if CHANSPLIT_PROC_FD_LINK
    if (naming_ != OutputNaming::link_empty_path && !(refused & proc_refused)) {
      const std::string path = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (naming_ != OutputNaming::link_proc_fd) refused_links_.fetch_or(empty_path_refused);
        return true;
      }
      if (errno != ENOENT) return false;
    }
#endif
    // Neither form: a folder that went away, or no way to link here at all.
    const std::string folder = folder_part(name_);
    if (naming_ == OutputNaming::automatic && ::access(folder.empty() ? "." : folder.c_str(), F_OK) == 0)
      refused_links_.fetch_or(both_links);
    errno = ENOENT;
    return false;
  }

  void link_named_temporary() {
    take_temporary_name([this](const std::string& name) { return link_as(name); });
  }

  // The whole file could not be linked anywhere: copied to a named
  // temporary, which then takes the named temporary's way.
  void copy_to_named_temporary() {
    const int unnamed = fd_;
    fd_ = -1;
    try {
      create_named_temporary();
      for (long long at = 0;;) {
        const long long got = read_whole_at(unnamed, room(), capacity(), at);
        if (got < 0) fail("read back", name_, std::strerror(errno));
        if (got == 0) break;
        if (const char* reason = write_whole(fd_, room(), static_cast<std::size_t>(got), false))
          fail("write", name_, reason);
        at += got;
      }
    } catch (...) {
      close_file(unnamed);
      throw;
    }
    close_file(unnamed);
  }
#endif

  void put_out(const char* data, std::size_t size) override {
    if (const char* reason = write_whole(fd_, data, size, false)) fail("write", name_, reason);
    on_disk_ += static_cast<long long>(size);
  }

  std::string name_;
  [[maybe_unused]] OutputNaming naming_;
  [[maybe_unused]] std::atomic<unsigned>& refused_links_;
  const ByteSource* input_;  // the file the name must not lead to, if any
  State state_ = State::none;
  std::string temp_name_;  // the named temporary, in state `temporary`
  std::size_t temp_token_ = 0;
  int fd_ = -1;
  long long on_disk_ = 0;  // bytes written to the descriptor; those gathered follow them
};

}  // namespace

// The closing rename would replace a write-protected file; refuse as opening it would.
void refuse_protected(const std::string& name) {
  if (exists(name) && !writable(name)) fail("create", name, std::strerror(errno));
}

#ifdef _WIN32
// Whether a final name takes the short temporary; nothing where its path
// does not fit, which would fail at the opening, or only at the closing
// rename, after all the writing. The short one fits wherever the name does.
std::optional<bool> short_temporary(const std::string& name) {
  if (!path_fits(name)) return std::nullopt;
  return !path_fits(temporary_name(name, false, last_attempt));  // the short one is no longer than the name
}
#endif

std::unique_ptr<OutputFile> make_disk_output(std::string name, OutputNaming naming,
                                             std::atomic<unsigned>& refused_links, const ByteSource* input) {
  return std::make_unique<DiskOutput>(std::move(name), naming, refused_links, input);
}

}  // namespace chansplit::disk
