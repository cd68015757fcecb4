// The export a base name stands for where its case differs: a recorder
// writes 0001.TXT onto its FAT card, a case-sensitive system shows the name
// as it is, and the user types 0001.
#pragma once

#include <string>

#include "io/files.hpp"

namespace chansplit {

struct ExportLookup {
  // The one file of the folder whose whole name is the base name's export
  // ignoring ASCII case, folder included; empty where base + ".txt" exists
  // (even as a link that leads nowhere), where no other name fits, or where
  // several do.
  std::string path = {};
  // Where two or more names fit and none is taken: the whole message.
  std::string ambiguity = {};
};

// `stem` is the export's path without ".txt". Only where stem + ".txt" does
// not exist is the folder listed.
ExportLookup export_in_any_case(FileSystem& files, const std::string& stem);

}  // namespace chansplit
