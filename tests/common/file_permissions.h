// SPDX-License-Identifier: GPL-3.0-or-later
// Makes file permissions count for the calling thread also when the tests run as root, which
// otherwise passes every permission check: the capabilities that override them leave the
// thread's effective set while the guard lives and come back when it ends.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TPermissionsCount {
 public:
  TPermissionsCount() {
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    FHeader.pid = 0;
    if (::syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct lowered[2] = {FSaved[0], FSaved[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
    FLowered = ::syscall(SYS_capset, &FHeader, lowered) == 0;
  }
  ~TPermissionsCount() {
    if (FLowered) ::syscall(SYS_capset, &FHeader, FSaved);
  }
  TPermissionsCount(const TPermissionsCount&) = delete;
  TPermissionsCount& operator=(const TPermissionsCount&) = delete;

  // Whether a folder of mode 0500 now refuses this thread's writes.
  static bool Work() { return ::geteuid() != 0 || Lowerable(); }

 private:
  static bool Lowerable() {
    TPermissionsCount probe;
    return probe.FLowered;
  }
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FLowered = false;
};
