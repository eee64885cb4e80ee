// SPDX-License-Identifier: GPL-3.0-or-later
// A small disk of its own for tests of a full disk: a tmpfs of a given size (1 MiB, or as the
// mount options say) mounted on a folder (the suite runs as root; where mount is not
// permitted, Why() says so for a skip), which the test fills up to its last byte and frees
// again. Taken off again when the guard ends.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class TSmallDisk {
 public:
  explicit TSmallDisk(const QString& folder, const std::string& options = "size=1m")
      : FPath(folder.toStdString()) {
    QDir().mkpath(folder);
    const std::string all = options + ",mode=0700";
    if (::mount("tmpfs", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, all.c_str()) == 0)
      FMounted = true;
    else
      FWhy = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  TSmallDisk(const QString& folder, int kib)
      : TSmallDisk(folder, "size=" + std::to_string(kib) + "k") {}
  ~TSmallDisk() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return FMounted; }
  // Why it could not be mounted; empty when it is.
  const std::string& Why() const { return FWhy; }
  const std::string& Path() const { return FPath; }

  // Writes name (a new file, or more at the end of one) until the disk takes no more byte;
  // true when the disk is then full.
  bool Fill(const std::string& name = "filler") const {
    const int fd = ::open((FPath + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    bool full = false;
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n > 0) continue;
      full = n < 0 && errno == ENOSPC;
      break;
    }
    // The last bytes of a block that did not fit whole.
    while (::write(fd, block.data(), 1) == 1) {
    }
    ::close(fd);
    return full;
  }
  void Free(const std::string& name = "filler") const { ::unlink((FPath + "/" + name).c_str()); }

 private:
  std::string FPath, FWhy;
  bool FMounted = false;
};
