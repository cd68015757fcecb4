// The real file system's output file (disk_output.cpp), for DiskFileSystem,
// and the checks of a final name it shares with DiskFileSystem's check. An
// internal header of the real file system's files.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "io/files.hpp"

namespace chansplit::disk {

// With an input, a name that leads to it is refused (SameFileError) before
// that file is replaced.
std::unique_ptr<OutputFile> make_disk_output(std::string name, OutputNaming naming,
                                             std::atomic<unsigned>& refused_links, const ByteSource* input);

// The closing rename would replace a write-protected file; refuse as opening it would.
void refuse_protected(const std::string& name);

#ifdef _WIN32
// Whether a final name takes the short temporary; nothing where its path
// does not fit, which would fail at the opening, or only at the closing
// rename, after all the writing. The short one fits wherever the name does.
std::optional<bool> short_temporary(const std::string& name);
#endif

}  // namespace chansplit::disk
