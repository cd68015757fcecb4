// One export's conversion: the export split into channel sets, each written
// as a SEIFE data file, then the control file and the plot list. Returns the
// exit status: 0 only when everything was converted.
#pragma once

#include <map>
#include <string>

#include "conversion/export_record.hpp"
#include "io/console.hpp"
#include "io/files.hpp"
#include "taurus/channel_set.hpp"

namespace chansplit {

// Where one export's files are. Every file is named from `base`: the export
// is folder + base + extension, and the data files, the control file and the
// plot list are created beside it, or in the output folder when one is given.
// The parameter files name the data files by base alone, as the SEIFE filter
// program started in the folder that holds them sees them.
struct ExportJob {
  std::string folder;  // empty, or ending in a path separator
  std::string base;
  std::string output_folder = {};  // empty for beside the export, else ending in a separator
  bool plot = false;               // also draw the sets into folder + base + ".svg"
  std::string extension = ".txt";  // the export's, as given: "SITE.TXT" stays so
  bool check = false;              // with a file system that writes nothing: the report says "would be"
  // The export's path where it is not folder + base + extension: a base
  // name found in another case ("0001" for 0001.TXT). Its files are still
  // named from `base`.
  std::string export_path = {};
  // Threads of the call left idle that take pieces of this export (0: it
  // is converted in order, on its worker alone), the sample lines a piece
  // takes, and whether an export too small to gain takes pieces anyway
  // (for the tests, which compare both ways).
  unsigned piece_helpers = 0;
  long long piece_lines = 4'000;
  bool pieces_always = false;
};

// The files the exports of one group have written: exports whose outputs
// could meet in one folder, converted one after another. By file name in
// ASCII lower case, as a card compares names, with the name as written and
// the export it was written for.
struct GroupRecord {
  struct Writer {
    std::string name;
    std::string export_name;
  };
  std::map<std::string, Writer> written;
};

// One export converted without questions; the transcript and problems go to
// the console as in the dialogue.
int convert_export(Console& console, FileSystem& files, const ExportJob& job);
// The same with a set and store of the caller's, which a worker that converts
// one export after another keeps: its pages are touched once, not per export.
// A group's later export is given the group's record: an output that would
// replace a file an earlier export of the group wrote is refused. With an
// export record, what the conversion did is also kept there, for the report.
int convert_export(Console& console, FileSystem& files, const ExportJob& job, ChannelSet& set,
                   GroupRecord* group = nullptr, ExportRecord* record = nullptr);

}  // namespace chansplit
