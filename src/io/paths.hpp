// Paths as the platform writes them: what separates their parts, where the
// folder part ends, and the other ASCII case of a name, in one place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chansplit {

// Windows' names: "\" separates too, and a drive ("C:") or share
// ("\\server\share") is a root.
#ifdef _WIN32
inline constexpr bool windows_names = true;
#else
inline constexpr bool windows_names = false;
#endif

// "/", and with Windows names "\" too.
constexpr bool is_separator(char c, bool windows = windows_names) { return c == '/' || (windows && c == '\\'); }

// The length of a path's folder part, up to and including its last
// separator (and on Windows a drive's ":"); 0 for none.
std::size_t folder_length(std::string_view path);

// The folder part itself: "" for a name in the current folder.
inline std::string folder_part(std::string_view path) { return std::string(path.substr(0, folder_length(path))); }

// The name with every ASCII letter in the other case ("Site" gives "sITE"):
// a name that a folder ignoring case takes for the same one.
std::string other_case(std::string name);

}  // namespace chansplit
