// Converts one export with the quick look drawn, without the dialogue:
//   plot_driver BASE   (in the folder that holds BASE.txt)
// For scripts that need the picture before the command line offers --plot.
#include <cstdio>

#include "io/console.hpp"
#include "io/files.hpp"
#include "run/run_conversion.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: plot_driver BASE\n", stderr);
    return 2;
  }
  chansplit::StdConsole console;
  chansplit::DiskFileSystem files;
  return chansplit::convert_export(console, files, {.folder = "", .base = argv[1], .plot = true});
}
