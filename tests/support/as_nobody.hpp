// A command line run on the real disk as the user nobody, in a child of the
// test process: root passes every permission check, so a test of one drops
// it there. The tests that use it have "Privileged" in their names, which
// gives them the ctest label `privileged`. POSIX only.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/run_harness.hpp"

namespace chansplit::testing {

// The user the child becomes.
inline constexpr uid_t nobody = 65534;

// Whether a child can become nobody, to be asked before a test arranges
// anything: the tests run as root.
inline bool can_run_as_nobody() { return geteuid() == 0; }

// The call's status and what it said, or nothing where the child cannot
// become nobody: the tests do not run as root, or root cannot drop its
// rights here (the test is then skipped). Its files are root's.
inline std::optional<Call> call_as_nobody(const std::vector<std::string>& arguments) {
  if (!can_run_as_nobody()) return std::nullopt;
  int ends[2];
  if (pipe(ends) != 0) return Call{};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(125);
    const Call call = call_on_disk(arguments);
    // The status and the size of the transcript, a line each, then the two streams.
    const std::string said =
        std::to_string(call.status) + "\n" + std::to_string(call.out.size()) + "\n" + call.out + call.err;
    for (std::size_t done = 0; done < said.size();) {
      const ssize_t put = write(ends[1], said.data() + done, said.size() - done);
      if (put <= 0) _exit(1);
      done += static_cast<std::size_t>(put);
    }
    _exit(0);
  }
  close(ends[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) return std::nullopt;
  Call call;  // status -1: the child did not end as it should
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return call;
  const std::size_t first = said.find('\n'), second = said.find('\n', first + 1);
  if (second == std::string::npos) return call;
  call.status = std::stoi(said.substr(0, first));
  const std::size_t out_size = std::stoul(said.substr(first + 1, second - first - 1));
  call.out = said.substr(second + 1, out_size);
  call.err = said.substr(second + 1 + out_size);
  return call;
}

}  // namespace chansplit::testing
