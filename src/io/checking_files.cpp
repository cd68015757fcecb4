// The file system of a check: names are checked as a real run checks them,
// and nothing is created.
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "io/files.hpp"

namespace chansplit {
namespace {

// Takes whatever is written and keeps nothing of it; its one buffer is what
// the formatting writers ask for.
class DroppedOutput final : public OutputFile {
 public:
  void write(std::string_view) override {}
  char* reserve(std::size_t) override { return buffer_.get(); }
  void wrote(std::size_t) override {}
  void commit() override {}

 private:
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(max_reserve);
};

bool is_separator(char c) { return c == '/' || (windows_names && c == '\\'); }

// The folder above `folder` (which ends in a separator), or "" for the current one.
std::string folder_above(std::string folder) {
  while (!folder.empty() && is_separator(folder.back())) folder.pop_back();
  while (!folder.empty() && !is_separator(folder.back())) folder.pop_back();
  return folder;
}

std::string other_case(std::string name) {
  for (char& c : name)
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return name;
}

}  // namespace

bool CheckingFileSystem::ignores_case(const std::string& folder) {
  std::string existing = folder;  // an output folder may not be there yet
  while (!existing.empty() && real_.path_kind(existing) != PathKind::folder) existing = folder_above(existing);
  std::vector<FolderEntry> entries;
  try {
    entries = real_.list_folder(existing.empty() ? "." : existing);
  } catch (const FileError&) {
    return true;  // cannot tell
  }
  std::set<std::string> names;
  for (const FolderEntry& entry : entries) names.insert(entry.name);
  for (const FolderEntry& entry : entries) {
    const std::string other = other_case(entry.name);
    if (other == entry.name || names.count(other)) continue;
    return real_.path_kind(existing + other) != PathKind::missing;
  }
  return true;
}

std::unique_ptr<OutputFile> CheckingFileSystem::create_output(const std::string& name) {
  real_.check_output(name);
  return std::make_unique<DroppedOutput>();
}

void CheckingFileSystem::make_folders(const std::string& path) {
  for (const std::string& level : folder_levels(path, windows_names)) {
    const PathKind kind = real_.path_kind(level);
    if (kind == PathKind::missing) {  // this and every level below would be created
      if (const std::string reason = real_.creation_refused(folder_above(level)); !reason.empty())
        throw FileError("cannot create folder " + level + ": " + reason, level);
      return;
    }
    if (kind != PathKind::folder)
      throw FileError("cannot create folder " + level + ": " + std::strerror(ENOTDIR), level);
  }
}

}  // namespace chansplit
