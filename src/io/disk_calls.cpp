// The whole writes and reads, on either platform's single calls.
#include <cerrno>
#include <cstring>

#include "io/disk_calls.hpp"
#include "io/interruption.hpp"

namespace chansplit::disk {
namespace {

// Turns the platform's single calls, which may move only part of the data, into whole transfers.
// Each turn looks at the interruption flag, makes one call, repeats it after EINTR and otherwise
// advances by the bytes moved. A write that moves nothing ends its loop with a reason, as
// repeating it could go on forever.
const char* reason_put_stopped(long put) { return put < 0 ? std::strerror(errno) : "nothing was written"; }

}  // namespace

const char* write_whole(int fd, const char* data, std::size_t size, bool as_standard_write) {
  while (size > 0) {
    throw_if_interrupted();
    long put = 0;
    if (as_standard_write) {
      const StandardWrite writing(1);
      put = write_some(fd, data, size);
    } else {
      put = write_some(fd, data, size);
    }
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return reason_put_stopped(put);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return nullptr;
}

const char* write_whole_at(int fd, const char* data, std::size_t size, long long offset) {
  for (std::size_t done = 0; done < size;) {
    throw_if_interrupted();
    // If 60 of 100 bytes for offset 1000 went out, the next call puts the other 40 at 1060.
    const long put = write_some_at(fd, data + done, size - done, offset + static_cast<long long>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return reason_put_stopped(put);
    done += static_cast<std::size_t>(put);
  }
  return nullptr;
}

long long read_whole_at(int fd, char* data, std::size_t size, long long offset) {
  std::size_t done = 0;
  while (done < size) {
    throw_if_interrupted();
    const long got = read_some_at(fd, data + done, size - done, offset + static_cast<long long>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // The end of the file is no error: 10 bytes asked at offset 95 of 100 give 5.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

}  // namespace chansplit::disk
