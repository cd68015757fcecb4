// The file system as the program sees it: a byte source for the export and
// output files that appear under their final names only once complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/folders.hpp"

namespace chansplit {

#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// A file that cannot be opened, created, written, closed or renamed. The
// message names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, std::string file) : std::runtime_error(message), file_(std::move(file)) {}
  const std::string& file() const { return file_; }  // the file it names

 private:
  std::string file_;
};

// A folder that cannot be listed, or whose names cannot be looked up; the
// reason as the system gives it.
class FolderError : public FileError {
 public:
  FolderError(const std::string& message, std::string folder, std::string reason)
      : FileError(message, std::move(folder)), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// An output whose name, links followed, leads to the very file being read:
// refused before that file is touched.
class SameFileError : public FileError {
 public:
  using FileError::FileError;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into buffer; 0 only at the end of the input.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // Whether `name`, links followed, leads to this very file (a hard link
  // does too). False for a name that does not exist, or where it cannot be told.
  virtual bool same_file(const std::string& name) const {
    (void)name;
    return false;
  }
  // A regular file can also be read at any offset, by several threads at
  // once, without moving where read() goes on (pread), and read() can skip
  // ahead; a pipe, a FIFO or a terminal cannot.
  virtual bool positioned() const { return false; }
  // Up to `size` bytes from `offset`; fewer only at the end.
  virtual std::size_t read_at(long long offset, char* buffer, std::size_t size) const {
    (void)offset;
    (void)buffer;
    (void)size;
    return 0;
  }
  // The next `bytes` bytes passed over, as if read.
  virtual void skip(long long bytes) {
    char discard[4096];
    while (bytes > 0) {
      const std::size_t got = read(discard, bytes < 4096 ? static_cast<std::size_t>(bytes) : sizeof discard);
      if (got == 0) return;
      bytes -= static_cast<long long>(got);
    }
  }
};

// Throws SameFileError where `name` leads to `input`.
inline void refuse_same_file(const std::string& name, const ByteSource& input) {
  if (input.same_file(name)) throw SameFileError("cannot replace " + name + ": it is the file being read", name);
}

// Written to a file without its final name (an unnamed file or a temporary
// beside the final name); commit() gives it that name, replacing a file
// there at once. Destroying an uncommitted file removes it, so a failed run
// leaves nothing half-written behind.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void write(std::string_view bytes) = 0;
  // For writers that format large blocks: room for up to `size` bytes (at
  // most max_reserve) at the end of the file, to format into; wrote(n) then
  // appends the first n of them. Saves formatting elsewhere and copying.
  static constexpr std::size_t max_reserve = 64 * 1024;
  virtual char* reserve(std::size_t size) = 0;
  virtual void wrote(std::size_t size) = 0;
  // The writers that know where everything goes: `bytes` over what was
  // written from `offset` on (a positioned write; the end stays where it
  // is), the file cut back to its first `size` bytes (writing goes on from
  // there), and up to `size` bytes of what is written so far read back from
  // `offset`, fewer only at its end. Offsets count every byte written.
  virtual void write_at(long long offset, std::string_view bytes) = 0;
  virtual void truncate(long long size) = 0;
  virtual std::size_t read_at(long long offset, char* buffer, std::size_t size) = 0;
  virtual void commit() = 0;

  void write_line(std::string_view text) {
    write(text);
    write(line_end);
  }
};

enum class PathKind { missing, file, folder, other };  // after links are followed

// A folder as the system tells folders apart: its device and file number
// (inode; on Windows the volume and the file index), and its real path,
// links resolved.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string real_path;
};

// The folder `folder` (empty for the current one) as it is now; nothing
// where it is not there or cannot be looked up.
std::optional<FolderIdentity> folder_identity(const std::string& folder);

// Whether two folders are one: the same device and file number, or on one
// device with real paths equal ignoring ASCII case where the folder's names
// ignore case (exfat-fuse gives each spelling its own inode), which
// `names_ignore_case` is asked only then.
bool same_folder(const FolderIdentity& first, const FolderIdentity& second,
                 const std::function<bool()>& names_ignore_case);

// What an existing path is, links followed, for an output that need not be
// a regular file (the report): a file is replaced through a temporary beside
// `path`, the link's target where the name is a link, so the link stays; a
// stream (a character device, a named pipe, a pipe) is written in place.
struct OutputPlace {
  enum class Kind { absent, file, stream, dangling_link, folder, socket, block_device };
  Kind kind = Kind::absent;
  std::string path;  // the file to replace: the name itself, or a link's target
};

// The defaults are those of a file system without folders that accepts
// every name, as the tests' in-memory one.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<ByteSource> open_input(const std::string& name) = 0;
  virtual std::unique_ptr<OutputFile> create_output(const std::string& name) = 0;
  // An output of the conversion that reads `input`, refused with
  // SameFileError where its name leads to that very file. Here the name is
  // looked up before anything is created.
  virtual std::unique_ptr<OutputFile> create_output_for(const std::string& name, const ByteSource& input) {
    refuse_same_file(name, input);
    return create_output(name);
  }
  // Whether names in `folder` (empty, or ending in a separator) that differ
  // only in ASCII case name one file. A file system that cannot tell says
  // yes: a needless warning is better than a set lost without one.
  virtual bool ignores_case(const std::string& folder) {
    (void)folder;
    return true;
  }
  // Whether names in `folder` ignore case, where that can be told without
  // creating anything, from names that exist; nothing where it cannot.
  virtual std::optional<bool> case_from_names(const std::string& folder) {
    (void)folder;
    return std::nullopt;
  }
  // Throws the FileError that putting a complete output of this name in
  // place would throw (a write-protected file of that name, a folder in its
  // way); creates nothing.
  virtual void check_output(const std::string& name) { (void)name; }
  // Throws the FileError that make_folders would throw for this path; creates nothing.
  virtual void check_folders(const std::string& path) { (void)path; }
  // Why no new name can be created in `folder` (empty, or ending in a
  // separator), as the system says it; "" where it can, where the folder is
  // not there yet, or where that cannot be told without creating one.
  virtual std::string creation_refused(const std::string& folder) {
    (void)folder;
    return {};
  }
  // The folder and its parents, created where missing, as mkdir -p does.
  virtual void make_folders(const std::string& path) { (void)path; }
  // Removes the folder where it is empty; leaves it where it is not.
  virtual void remove_empty_folder(const std::string& path) { (void)path; }
  virtual OutputPlace output_place(const std::string& name) {
    switch (path_kind(name)) {
      case PathKind::missing: return {OutputPlace::Kind::absent, name};
      case PathKind::folder: return {OutputPlace::Kind::folder, name};
      case PathKind::file:
      case PathKind::other: break;
    }
    return {OutputPlace::Kind::file, name};
  }
  // An existing stream, written in place; commit() writes what is held and
  // closes it. Opening a named pipe waits for its reader, and a signal ends
  // the wait (Interrupted).
  virtual std::unique_ptr<OutputFile> open_in_place(const std::string& name) { return create_output(name); }
  virtual PathKind path_kind(const std::string& path) {
    (void)path;
    return PathKind::missing;
  }
  // The names directly in a folder, in no particular order. Throws
  // FolderError where the folder cannot be listed or entered.
  virtual std::vector<FolderEntry> list_folder(const std::string& path) {
    (void)path;
    return {};
  }
};

// How a new output gets its final name. `automatic`: on Linux an unnamed
// file linked into place (by AT_EMPTY_PATH, else through /proc/self/fd), a
// named temporary where the folder has no unnamed files or no link is
// allowed; elsewhere a named temporary renamed into place. Tests force each
// way; a forced link form is the only one tried, and `link_refused` takes
// both forms as refused (a chroot without /proc on an older kernel).
enum class OutputNaming { automatic, link_empty_path, link_proc_fd, link_refused, named_temporary };

// The real file system; names are used as given, relative to the current folder.
class DiskFileSystem final : public FileSystem {
 public:
  explicit DiskFileSystem(OutputNaming naming = OutputNaming::automatic) : naming_(naming) {}
  std::unique_ptr<ByteSource> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> create_output(const std::string& name) override;
  // Looks the name up only where it turns out to exist: an unnamed file
  // asks when its link finds the name taken (a name that did not exist
  // cannot lead to the input), a named temporary before it is created. A
  // lookup of a new name would wait on the folder's lock, which the workers
  // of a campaign in one folder share.
  std::unique_ptr<OutputFile> create_output_for(const std::string& name, const ByteSource& input) override;
  // Asks the folder itself: FAT and exFAT cards ignore case wherever they
  // are mounted, and an inode number cannot tell (exfat-fuse gives the two
  // spellings of one file different ones). Creates and removes one file.
  bool ignores_case(const std::string& folder) override;
  // A name of the folder, or of a folder above it on the same file system
  // (where a folder to be made would be), looked up in the other case.
  std::optional<bool> case_from_names(const std::string& folder) override;
  void check_output(const std::string& name) override;
  // A folder that is write-protected, or on a read-only mount; never on
  // Windows, where a folder's read-only attribute does not stop new files.
  std::string creation_refused(const std::string& folder) override;
  void make_folders(const std::string& path) override;
  void check_folders(const std::string& path) override;
  void remove_empty_folder(const std::string& path) override;
  // By stat through links, and lstat for the link itself.
  OutputPlace output_place(const std::string& name) override;
  std::unique_ptr<OutputFile> open_in_place(const std::string& name) override;
  PathKind path_kind(const std::string& path) override;
  std::vector<FolderEntry> list_folder(const std::string& path) override;

 private:
  OutputNaming naming_;
  // The link forms refused so far, shared by the outputs of all workers.
  std::atomic<unsigned> refused_links_{0};
};

// Reads through another file system and checks every name as it would, but
// creates nothing: no file, no temporary, no folder. What is written is dropped.
class CheckingFileSystem final : public FileSystem {
 public:
  explicit CheckingFileSystem(FileSystem& real) : real_(real) {}
  std::unique_ptr<ByteSource> open_input(const std::string& name) override { return real_.open_input(name); }
  std::unique_ptr<OutputFile> create_output(const std::string& name) override;
  void check_output(const std::string& name) override { real_.check_output(name); }
  std::string creation_refused(const std::string& folder) override { return real_.creation_refused(folder); }
  // Without the probe file a real run makes: from names that exist
  // (case_from_names); where that cannot tell, the names are taken to
  // ignore case, as the run does where its probe cannot tell.
  bool ignores_case(const std::string& folder) override { return real_.case_from_names(folder).value_or(true); }
  std::optional<bool> case_from_names(const std::string& folder) override { return real_.case_from_names(folder); }
  // What would stop mkdir -p, found without creating a folder.
  void make_folders(const std::string& path) override { real_.check_folders(path); }
  PathKind path_kind(const std::string& path) override { return real_.path_kind(path); }
  std::vector<FolderEntry> list_folder(const std::string& path) override { return real_.list_folder(path); }

 private:
  FileSystem& real_;
};

}  // namespace chansplit
