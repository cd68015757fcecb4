#include "run/console.hpp"
#include "run/files.hpp"
#include "run/run_conversion.hpp"

int main() {
  chansplit::StdConsole console;
  chansplit::DiskFileSystem files;
  return chansplit::run_conversion(console, files);
}
