#include "io/console.hpp"
#include "io/files.hpp"
#include "run/run_conversion.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

int main() {
#ifdef _WIN32
  // File names are used as typed, and the C runtime reads them in the ANSI
  // code page: let the console speak that code page too, so that a typed
  // "Zürich" names the file Zürich. The console's own pages come back after.
  const UINT input_page = GetConsoleCP();
  const UINT output_page = GetConsoleOutputCP();
  SetConsoleCP(GetACP());
  SetConsoleOutputCP(GetACP());
#endif
  chansplit::StdConsole console;
  chansplit::DiskFileSystem files;
  const int status = chansplit::run_conversion(console, files);
#ifdef _WIN32
  if (input_page != 0) SetConsoleCP(input_page);
  if (output_page != 0) SetConsoleOutputCP(output_page);
#endif
  return status;
}
