/*
 * Numbers the folders of a call and compares files by folder number and name. A folder is looked
 * up by its path as given, then by device and inode, then by its lower-cased real path; one
 * without an identity goes by its resolved path instead. Results are kept in the maps, so a
 * spelling seen once keeps its number even if the folder is created later.
 */
#include "call/path_identities.hpp"

#include <filesystem>
#include <system_error>

#include "io/paths.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// A folder that is not there, as a path: absolute, "." and ".." resolved as
// far as the folders above exist.
std::string resolved(const std::string& folder) {
  try {
    std::error_code failed;
    const auto path =
        std::filesystem::weakly_canonical(std::filesystem::absolute(folder.empty() ? "." : folder), failed);
    if (!failed) return path.string();
  } catch (const std::exception&) {  // a name the file system's own encoding cannot take
  }
  // A fallback on the text alone, with no links followed: "out/./a/../b" becomes "out/b", and a
  // relative path stays relative.
  return std::filesystem::path(folder).lexically_normal().string();
}

}  // namespace

std::size_t PathIdentities::folder(const std::string& folder) {
  if (const auto known = by_path_.find(folder); known != by_path_.end()) return known->second;
  const std::size_t number = folders_.size();
  const auto identity = folder_identity(folder);
  // Each new spelling gets an entry, even when its folder turns out to be known, so numbers can
  // have gaps: "out" gets 0, "./out" adds entry 1 but returns 0, and the next new folder gets 2.
  folders_.push_back({folder, identity, std::nullopt});
  std::size_t found = number;
  if (!identity) {
    found = missing_.try_emplace(resolved(folder), number).first->second;
  } else if (const auto same = by_number_.find({identity->device, identity->inode}); same != by_number_.end()) {
    found = same->second;
  } else {
    std::vector<std::size_t>& alike = by_lower_path_[{identity->device, ascii_lower(identity->real_path)}];
    for (const std::size_t other : alike) {
      if (same_folder(*identity, *folders_[other].identity, [&] { return ignores_case(other); })) {
        found = other;
        break;
      }
    }
    if (found == number) alike.push_back(number);
    // A folder matched by its path maps its own inode to the earlier number, so its next spelling
    // is found without comparing again.
    by_number_.try_emplace({identity->device, identity->inode}, found);
  }
  by_path_.emplace(folder, found);
  return found;
}

bool PathIdentities::ignores_case(std::size_t folder) {
  Folder& entry = folders_[folder];
  if (!entry.ignores_case) entry.ignores_case = files_.ignores_case(entry.path);
  return *entry.ignores_case;
}

bool PathIdentities::same_name(std::size_t folder, const std::string& first, const std::string& second) {
  if (first == second) return true;
  return ascii_lower(first) == ascii_lower(second) && ignores_case(folder);
}

bool PathIdentities::same_file(const std::string& first, const std::string& second) {
  std::error_code failed;
  try {
    // False is not final: a missing path ends here with an error, and two spellings of one file
    // may have different inodes, so the names are compared next.
    if (std::filesystem::equivalent(first, second, failed)) return true;
  } catch (const std::exception&) {  // a name the file system's own encoding cannot take
  }
  const std::size_t first_folder = folder_length(first), second_folder = folder_length(second);
  const std::size_t one = folder(first.substr(0, first_folder));
  if (one != folder(second.substr(0, second_folder))) return false;
  return same_name(one, first.substr(first_folder), second.substr(second_folder));
}

}  // namespace chansplit
