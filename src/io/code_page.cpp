#include "io/code_page.hpp"

#ifdef _WIN32
#include <windows.h>

namespace chansplit {

AnsiText ansi_text(const wchar_t* wide) {
  // A UTF-8 code page holds every name, and takes neither the flag nor the
  // question whether the default character was used.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int size = WideCharToMultiByte(CP_ACP, flags, wide, -1, nullptr, 0, nullptr, nullptr);
  AnsiText result;
  if (size <= 0) {
    result.exact = false;
    return result;
  }
  result.text.assign(static_cast<std::size_t>(size), '\0');
  BOOL lost = FALSE;
  WideCharToMultiByte(CP_ACP, flags, wide, -1, result.text.data(), size, nullptr, utf8 ? nullptr : &lost);
  result.text.resize(result.text.size() - 1);  // the converted terminating zero
  result.exact = !lost;
  return result;
}

std::wstring wide_text(const std::string& ansi) {
  const int size = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace chansplit
#endif
