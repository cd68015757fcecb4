// An exFAT card, as a camera or recorder writes it, made by a test and
// mounted through FUSE on a loop device (exfat-fuse wants a block device).
// Needs root, exfatprogs and exfat-fuse; Linux only. The tests that use it
// have "Privileged" in their names, which gives them the ctest label
// `privileged`.
//
// Nothing of it outlives the test process, even one that is killed:
// - the test process enters a private mount namespace of its own first, so
//   the card is mounted there alone and goes with the namespace;
// - the loop device clears itself once nothing holds it (autoclear, set as
//   it is attached), and only the FUSE driver holds it;
// - the FUSE driver runs in the foreground as a child that gets SIGTERM
//   when the test process ends, and then unmounts the card and ends. (Killed
//   outright, it would be the namespace's last process, whose unmount of the
//   card waits for the driver's own answer for ever.)
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_folder.hpp"

namespace chansplit::testing {

class ExfatCard {
 public:
  explicit ExfatCard(const TempFolder& root) : image_(root.path("card.img")), mount_(root.path("card")) {
    refusal_ = mount_card();
  }
  ~ExfatCard() {
    if (driver_ > 0) {
      if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
      if (!ended_within(driver_, std::chrono::seconds(5))) {
        kill(driver_, SIGKILL);
        waitpid(driver_, nullptr, 0);
      }
    }
    if (loop_ >= 0) close(loop_);
  }
  ExfatCard(const ExfatCard&) = delete;
  ExfatCard& operator=(const ExfatCard&) = delete;

  // Empty when the card is mounted, else why not.
  const std::string& refusal() const { return refusal_; }
  const std::string& folder() const { return mount_; }

 private:
  static constexpr long fuse_magic = 0x65735546;

  std::string mount_card() {
    if (geteuid() != 0) return "not root";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("no mount namespace of its own: ") + std::strerror(errno);
    std::filesystem::create_directory(mount_);
    const std::string make = "truncate -s 16M '" + image_ + "' && mkfs.exfat '" + image_ + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return "mkfs.exfat (exfatprogs) cannot make the image";
    std::string device;
    if (const std::string why = attach_loop(device); !why.empty()) return why;
    std::fflush(nullptr);
    const pid_t test = getpid();
    driver_ = fork();
    if (driver_ < 0) return std::string("fork: ") + std::strerror(errno);
    if (driver_ == 0) run_driver(device, test);
    // Mounted once the folder is the driver's; the driver has the device open by then.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (struct statfs info{}; std::chrono::steady_clock::now() < give_up;) {
      if (statfs(mount_.c_str(), &info) == 0 && info.f_type == fuse_magic) {
        mounted_ = true;
        close(loop_);  // the driver's descriptor alone holds the device now
        loop_ = -1;
        return {};
      }
      if (ended_within(driver_, std::chrono::milliseconds(10))) {
        driver_ = 0;
        return "mount.exfat-fuse (exfat-fuse) cannot mount the image";
      }
    }
    return "mount.exfat-fuse (exfat-fuse) did not mount the image within 20 s";
  }

  // A free loop device on the image, cleared as soon as nothing holds it.
  std::string attach_loop(std::string& device) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return std::string("no loop devices: ") + std::strerror(errno);
    const int image = open(image_.c_str(), O_RDWR | O_CLOEXEC);
    std::string why = image < 0 ? std::string("the image: ") + std::strerror(errno) : "no free loop device";
    for (int attempt = 0; image >= 0 && attempt < 10 && loop_ < 0; ++attempt) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      device = "/dev/loop" + std::to_string(number);
      loop_ = open(device.c_str(), O_RDWR | O_CLOEXEC);
      if (loop_ < 0) continue;
      loop_config config{};
      config.fd = static_cast<unsigned>(image);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (ioctl(loop_, LOOP_CONFIGURE, &config) == 0) break;
      why = std::string("LOOP_CONFIGURE: ") + std::strerror(errno);
      close(loop_);  // taken by another process in between, most likely
      loop_ = -1;
    }
    if (image >= 0) close(image);
    close(control);
    return loop_ >= 0 ? std::string() : why;
  }

  // In the child: the driver in the foreground (-d), told to end when the
  // test process ends; its debug output goes nowhere.
  [[noreturn]] void run_driver(const std::string& device, pid_t test) const {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != test) _exit(1);  // the test ended before the line above
    const int null_device = open("/dev/null", O_RDWR);
    if (null_device < 0 || dup2(null_device, 0) < 0 || dup2(null_device, 1) < 0 || dup2(null_device, 2) < 0) _exit(126);
    execlp("mount.exfat-fuse", "mount.exfat-fuse", "-d", device.c_str(), mount_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  static bool ended_within(pid_t child, std::chrono::steady_clock::duration wait) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    do {
      if (waitpid(child, nullptr, WNOHANG) == child) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < give_up);
    return false;
  }

  std::string image_, mount_, refusal_;
  int loop_ = -1;     // held until the driver has the device open
  pid_t driver_ = 0;  // the FUSE driver, while it runs
  bool mounted_ = false;
};

}  // namespace chansplit::testing
