// Windows: names as the program takes and opens them, in the ANSI code page,
// and as the system's wide calls give them. Nothing elsewhere.
#pragma once

#ifdef _WIN32
#include <string>

namespace chansplit {

struct AnsiText {
  std::string text;  // with the code page's default character ("?") for each it cannot hold
  bool exact = true;
};

// Never a look-alike ("O" for "Ω", "L" for "Ł"), which would name another
// file: what the code page cannot hold exactly makes the text not exact.
AnsiText ansi_text(const wchar_t* wide);

// The wide form of a name in the ANSI code page.
std::wstring wide_text(const std::string& ansi);

}  // namespace chansplit
#endif
