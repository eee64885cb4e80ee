// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the colour log to a file: written beside its place, then put there in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/app_error.h"
#include "widgets/color_memo.h"

namespace {
// The file that path names, through any symbolic links: a saved log goes into the file a
// link points to, and the link stays. Empty for a loop of links.
QString LinkTarget(const QString& path) {
  QFileInfo info(path);
  for (int hops = 0; info.isSymLink(); ++hops) {
    if (hops == 40) return {};
    info.setFile(info.symLinkTarget());
  }
  return info.absoluteFilePath();
}

// Whether this process may write the existing file at target, asked of the file itself, so
// that a read-only file counts also for root with its capabilities lowered.
bool MayWriteExisting(const QByteArray& target) {
  const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Whether this process may make a new file in folder.
bool MayAddTo(const QString& folder) {
  return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}
}  // namespace

void TColorMemo::SaveToFile(const QString& path, std::int64_t lines) const {
  const std::string message =
      "Cannot create file " + QDir::toNativeSeparators(path).toLocal8Bit().toStdString();
  // The file is written beside its place and then put there in one step, so a failed save
  // leaves an existing file as it was. A file the user may not write is not replaced. The
  // step is a rename without waiting for the disk: the kernel keeps a replaced file's
  // data ahead of the rename, and waiting would double the time of a big save. Where the
  // folder takes no new file, an existing file that may be written is written in place.
  const QString targetPath = LinkTarget(path);
  if (targetPath.isEmpty()) throw EBrindlecastError(message);
  const QFileInfo info(targetPath);
  const QByteArray target = QFile::encodeName(targetPath);
  struct stat existing {};
  const bool exists = ::stat(target.constData(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || !MayWriteExisting(target)))
    throw EBrindlecastError(message);
  if (!info.absoluteDir().exists()) throw EBrindlecastError(message);
  QTemporaryFile beside(info.absoluteDir().filePath(info.fileName() + ".XXXXXX"));
  QFile inPlace(targetPath);
  QFileDevice* out = &beside;
  if (beside.open()) {
    // A new file gets the permissions any new file gets; a replaced one keeps its own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(beside.handle(), exists ? (existing.st_mode & 07777) : (0666 & ~mask));
  } else if (exists && !MayAddTo(info.absolutePath()) &&
             inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // Only where the folder refuses a new file: a folder that takes one but failed it (a
    // full disk) would see the old text lost to a save that cannot end.
    out = &inPlace;
  } else {
    throw EBrindlecastError(message);
  }
  QFileDevice& file = *out;

  // Lines go out through one buffer written straight to the file; where a line ends is in
  // the index, so the bytes are read once, by the copy.
  constexpr std::size_t kBuffer = std::size_t(4) << 20;
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  std::size_t used = 0;
  bool ok = true;
  auto write = [&](const char* data, std::size_t size) {
    for (std::size_t done = 0; ok && done < size;) {
      const qint64 n = file.write(data + done, qint64(size - done));
      if (n <= 0) ok = false;
      done += std::size_t(std::max<qint64>(n, 0));
    }
  };
  auto put = [&](const char* data, std::size_t size) {
    if (used + size + 2 > kBuffer) {
      write(buffer.get(), used);
      used = 0;
      if (size + 2 > kBuffer) {
        write(data, size);
        write("\r\n", 2);
        return;
      }
    }
    std::memcpy(buffer.get() + used, data, size);
    buffer[used + size] = '\r';
    buffer[used + size + 1] = '\n';
    used += size + 2;
  };
  const std::int64_t count = lines < 0 ? FStore.Count() : std::min(lines, FStore.Count());
  for (std::int64_t n = 0; n < count && ok;) {
    const TLogStore::TRun run = FStore.RunAt(n, count);
    if (!run.Chunk) {
      put(run.Text.data(), std::size_t(run.Text.size()));  // a line the operator typed
    } else {
      std::uint32_t begin = run.Begin;
      for (std::int64_t i = 0; i < run.Lines && ok; ++i) {
        const std::uint32_t next =
            i + 1 < run.Lines ? FStore.Offset(run.Received + i + 1) : run.End;
        put(run.Chunk + begin, next - begin - 1);
        begin = next;
      }
    }
    n += run.Lines;
  }
  write(buffer.get(), used);
  if (!ok || !file.flush()) throw EBrindlecastError(message);
  if (out == &inPlace) return;
  if (::rename(QFile::encodeName(beside.fileName()).constData(), target.constData()) != 0)
    throw EBrindlecastError(message);
  beside.setAutoRemove(false);
}
