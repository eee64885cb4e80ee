// A small disk of its own for tests of a full disk: a tmpfs of a given size mounted on a
// folder (the suite runs as root; where mount is not permitted, Why() says so for a skip),
// which the test fills up to its last byte and frees again.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class TSmallDisk {
 public:
  TSmallDisk(const QString& folder, int kib) : FFolder(folder) {
    QDir().mkpath(folder);
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
    if (::mount("tmpfs", Path(), "tmpfs", 0, options.c_str()) == 0)
      FMounted = true;
    else
      FWhy = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(Path(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }

  // Takes every byte left with a file of its own; true when the disk is then full.
  bool Fill() {
    const QString filler = FFolder + "/filler";
    const int fd = ::open(filler.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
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
  void Free() { QFile::remove(FFolder + "/filler"); }

 private:
  const char* Path() {
    FPath = FFolder.toLocal8Bit();
    return FPath.constData();
  }
  QString FFolder;
  QByteArray FPath;
  bool FMounted = false;
  std::string FWhy;
};
