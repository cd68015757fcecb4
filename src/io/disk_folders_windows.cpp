// The real file system's folders on Windows: the wide listing, whose names
// are converted to the ANSI code page exactly or not at all.
#include "io/disk_calls.hpp"

#ifdef _WIN32
#include <cstring>
#include <memory>
#include <string_view>

#include "io/code_page.hpp"

namespace chansplit {

using namespace disk;

namespace disk {

// The C runtime's status follows links, and tells no link apart.
bool dangling_link(const std::string&) { return false; }

OutputPlace place_of_other(const std::string& name, const Status& status) {
  using Kind = OutputPlace::Kind;
  if ((status.st_mode & S_IFMT) == S_IFCHR) return {Kind::stream, name};  // NUL, CON
  return {Kind::file, name};
}

}  // namespace disk

std::vector<FolderEntry> DiskFileSystem::list_folder(const std::string& path) {
  std::vector<FolderEntry> entries;
  // The ANSI listing would give a name its code page cannot hold as a
  // look-alike ("Ω.txt" as "O.txt"), which may be another file.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((wide_text(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) cannot_list(path, "system error " + std::to_string(GetLastError()));
  const std::unique_ptr<void, decltype(&FindClose)> closing(search, &FindClose);
  do {
    const std::wstring_view wide_name = found.cFileName;
    if (wide_name == L"." || wide_name == L"..") continue;
    const bool is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    AnsiText name = ansi_text(found.cFileName);
    if (name.exact) {
      entries.push_back(entry_in(path, std::move(name.text), is_link));
      continue;
    }
    // Its kind as listed: no call could look it up under this name.
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries.push_back({.name = std::move(name.text),
                       .is_file = !is_folder,
                       .is_folder = is_folder,
                       .is_link = is_link,
                       .unwritable_name = true});
  } while (FindNextFileW(search, &found));
  // A listing that breaks off is not the end of the folder: the exports
  // after it would be skipped without a word.
  if (GetLastError() != ERROR_NO_MORE_FILES) cannot_list(path, "system error " + std::to_string(GetLastError()));
  return entries;
}

}  // namespace chansplit
#endif
