#include "call/export_list.hpp"

#include <algorithm>
#include <map>

#include "call/export_lookup.hpp"
#include "call/path_identities.hpp"
#include "io/paths.hpp"
#include "io/text.hpp"

namespace chansplit {
namespace {

// Exports whose outputs can meet in one folder: written into one folder
// (as the folder is, whatever the path's spelling), with base names equal
// ignoring ASCII case, or one the other plus a dot and at most two
// characters ("x" with key "y.z" and "x.y" with key "z" both write x.y.z).
// Each such group is marked with the index of its first export.
void group_related(std::vector<BatchExport>& exports, const std::vector<std::size_t>& folders) {
  std::vector<std::size_t> root(exports.size());
  for (std::size_t i = 0; i < exports.size(); ++i) root[i] = i;
  const auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  std::map<std::string, std::size_t> by_base;  // folder number and base in lower case: the first export
  std::vector<std::string> keys(exports.size());
  for (std::size_t i = 0; i < exports.size(); ++i) {
    keys[i] = std::to_string(folders[i]) + "/" + ascii_lower(exports[i].job.base);
    by_base.try_emplace(keys[i], i);
  }
  for (std::size_t i = 0; i < exports.size(); ++i) {
    const std::string& key = keys[i];
    const std::size_t base_from = key.size() - exports[i].job.base.size();
    std::vector<std::size_t> related{by_base.at(key)};
    for (const std::size_t tail : {2, 3})
      if (key.size() - base_from > tail && key[key.size() - tail] == '.')
        if (const auto stem = by_base.find(key.substr(0, key.size() - tail)); stem != by_base.end())
          related.push_back(stem->second);
    for (const std::size_t other : related) {
      const std::size_t a = find(i), b = find(other);
      root[std::max(a, b)] = std::min(a, b);
    }
  }
  for (std::size_t i = 0; i < exports.size(); ++i) exports[i].group = find(i);
}

// Two exports writing the same files would leave a mix; names that differ
// only in case would meet on a card. The later one is still read, so that
// its damage is known too.
void only_check(BatchExport& item, const BatchExport& earlier, bool other_card, bool recursive) {
  item.refusal = "its files would be those of " + earlier.name +
                 ", given before, so it is only read and checked, and nothing of it is written";
  if (other_card)
    item.refusal += recursive ? "; give each card its own -o folder, or put the cards in one folder"
                              : "; give each card its own -o folder, or put the cards in one folder and use -r";
  item.refusal_kind = ProblemKind::collision;
  item.only_checked = true;
}

// A subfolder of the output folder that is not there yet is told by its
// path alone, but on a disk that ignores case card1/ and CARD1/ become one
// folder: their exports are grouped, so that the group's record catches a
// file of one that would replace the other's.
void group_by_subfolders(const std::vector<BatchExport>& exports, std::vector<std::size_t>& folders,
                         const std::string& output_folder) {
  std::map<std::string, std::size_t> subfolders;
  for (std::size_t i = 0; i < exports.size(); ++i)
    if (!output_folder.empty() && exports[i].job.output_folder != output_folder)
      folders[i] = subfolders.try_emplace(ascii_lower(exports[i].job.output_folder), folders[i]).first->second;
}

}  // namespace

const std::string& files_folder(const BatchExport& item) {
  return item.job.output_folder.empty() ? item.job.folder : item.job.output_folder;
}

BatchExport export_for(const std::string& argument) {
  BatchExport item;
  std::string stem = argument;
  if (ends_in_txt(argument)) {
    item.name = argument;
    item.job.extension = argument.substr(argument.size() - 4);
    stem.resize(argument.size() - 4);
  } else {
    item.name = argument + ".txt";
  }
  const std::size_t folder = folder_length(stem);
  item.job.folder = stem.substr(0, folder);
  item.job.base = stem.substr(folder);
  if (item.job.base.empty()) {
    item.refusal = "no export name in this path";
  } else if (const auto byte = control_byte(item.job.base)) {
    item.refusal = "the name holds the byte " + escape_control_bytes(std::string(1, *byte)) +
                   ", which the parameter files cannot hold; it is not converted";
  }
  return item;
}

namespace {

// A base name whose export is there only in another case.
void find_in_any_case(BatchExport& item, FileSystem& files) {
  const ExportLookup found = export_in_any_case(files, item.name.substr(0, item.name.size() - 4));
  if (!found.ambiguity.empty()) {
    item.refusal = found.ambiguity;
    item.refusal_kind = ProblemKind::file;
    item.refusal_is_message = true;
  } else if (!found.path.empty()) {
    item.name = found.path;
    item.job.export_path = found.path;
  }
}

}  // namespace

std::vector<BatchExport> distinct_exports(const std::vector<std::string>& arguments, const std::string& output_folder,
                                          std::vector<Problem>* said, FileSystem* files,
                                          const std::vector<std::string>& below, bool recursive) {
  DiskFileSystem disk;
  PathIdentities places(files ? *files : disk);
  std::vector<BatchExport> exports;
  std::vector<std::size_t> folders;  // the number of the folder each export's files go into
  // Where the files go (the folder, the base name in lower case, as a card
  // compares names), and which export is given first to write them.
  std::map<std::string, std::size_t> first_by_files;
  // The export file's own folder and name in lower case, and the exports
  // given so far under it: two arguments can reach one export with
  // different places for its files (under -o, through two folder arguments).
  std::map<std::string, std::vector<std::size_t>> by_export;
  const auto say_same = [&](const std::string& argument, const BatchExport& earlier) {
    if (said)
      said->push_back(placed(ProblemKind::duplicate, at(argument), "",
                             "the same export as " + earlier.name + ", given before; it is converted once"));
  };
  for (std::size_t given = 0; given < arguments.size(); ++given) {
    const std::string& argument = arguments[given];
    BatchExport item = export_for(argument);
    if (files && item.refusal.empty() && !ends_in_txt(argument)) find_in_any_case(item, *files);
    std::vector<std::size_t>* same_name = nullptr;
    if (item.refusal.empty()) {
      const std::size_t own_folder = folder_length(item.name);
      same_name = &by_export[std::to_string(places.folder(item.name.substr(0, own_folder))) + "/" +
                             ascii_lower(item.name.substr(own_folder))];
      const auto earlier = std::find_if(same_name->begin(), same_name->end(), [&](std::size_t other) {
        return places.same_file(exports[other].name, item.name);
      });
      if (earlier != same_name->end()) {
        say_same(argument, exports[*earlier]);
        continue;
      }
    }
    if (!output_folder.empty()) item.job.output_folder = output_folder + (given < below.size() ? below[given] : "");
    const std::size_t into = places.folder(files_folder(item));
    const std::string key = std::to_string(into) + "/" + ascii_lower(item.job.base);
    const auto [first, fresh] = first_by_files.try_emplace(key, exports.size());
    if (!fresh && item.refusal.empty()) {
      const BatchExport& earlier = exports[first->second];
      if (places.same_file(earlier.name, item.name)) {  // a link to it under another name's folder
        say_same(argument, earlier);
        continue;
      }
      only_check(item, earlier, places.folder(earlier.job.folder) != places.folder(item.job.folder), recursive);
    }
    if (same_name) same_name->push_back(exports.size());
    exports.push_back(std::move(item));
    folders.push_back(into);
  }
  group_by_subfolders(exports, folders, output_folder);
  group_related(exports, folders);
  return exports;
}

}  // namespace chansplit
