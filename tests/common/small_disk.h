// A small file system of its own (a tmpfs of 1 MiB, or as options say) mounted over a
// temporary folder, for tests of a full disk; the suite runs as root. Taken off again when the
// guard ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <string>

class TSmallDisk {
 public:
  explicit TSmallDisk(const QString& path, const std::string& options = "size=1m")
      : FPath(path.toStdString()) {
    QDir().mkpath(path);
    const std::string all = options + ",mode=0700";
    if (::mount("tmpfs", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, all.c_str()) != 0)
      FWhy = std::strerror(errno);
  }
  ~TSmallDisk() {
    if (FWhy.empty()) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  // Why it could not be mounted; empty when it is.
  const std::string& Why() const { return FWhy; }
  const std::string& Path() const { return FPath; }
  // Writes name (a new file, or more at the end of one) until the disk takes no more.
  void Fill(const std::string& name = "filler") const {
    QFile f(QString::fromStdString(FPath + "/" + name));
    ASSERT_TRUE(f.open(QIODevice::Append));
    const QByteArray block(4096, 'f');
    while (f.write(block) == block.size() && f.flush()) {
    }
  }

 private:
  std::string FPath, FWhy;
};
