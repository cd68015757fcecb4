// The built program as a child that drops root (to nobody) can start it,
// for the tests that run it so: the tests may run from a clone in a folder
// only its owner enters (a mode-700 home folder, mktemp -d). POSIX only.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_folder.hpp"

namespace chansplit::testing {

// Whether a child that drops root may run the file at `path`.
inline bool runs_without_root(const std::string& path) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program as a child that drops root can start it: the built one where
// nobody may enter every folder on its way, else a copy in a folder of its
// own under the system's temporary folder (the tests may run from a clone
// in a folder only its owner enters). `why_not` says why there is none.
struct ProgramWithoutRoot {
  std::string path, why_not;
  std::unique_ptr<TempFolder> copy;

  ProgramWithoutRoot() {
    if (runs_without_root(CHANSPLIT_PROGRAM)) {
      path = CHANSPLIT_PROGRAM;
      return;
    }
    copy = std::make_unique<TempFolder>();
    std::error_code failed;
    std::filesystem::permissions(
        copy->path(""),
        std::filesystem::perms::owner_all | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        failed);
    const std::string copied = copy->path("chansplit");
    if (!failed) std::filesystem::copy_file(CHANSPLIT_PROGRAM, copied, failed);
    if (!failed)
      std::filesystem::permissions(
          copied,
          std::filesystem::perms::owner_all | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
          failed);
    if (failed || !runs_without_root(copied)) {
      why_not = "nobody can run the program in its build folder, nor a copy under " + copy->path("");
      return;
    }
    path = copied;
  }
};

}  // namespace chansplit::testing
