// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool NamesALink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Takes the group's and others' bits off the open fd when it is the user's own; false (errno
// set) when it stays open to others.
bool TightenOpen(int fd, const struct stat& st) {
  if ((st.st_mode & 077) == 0) return true;
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;  // another user's file keeps its mode, also for root
    return false;
  }
  return ::fchmod(fd, st.st_mode & 0700) == 0;
}
}  // namespace

std::string LinkRefused(const std::string& describes, const std::string& path) {
  return "The " + describes + " " + Quoted(path) +
         " is a symbolic link; it is not followed. Put the file itself there or remove the link.";
}

std::string CompanionLinkRefused(const std::string& describes, const std::string& store) {
  for (const char* companion : {"-wal", "-shm"})
    if (NamesALink(store + companion)) return LinkRefused(describes, store + companion);
  return {};
}

TPrivateFile::TPrivateFile(const std::string& path, TOpen how, const std::string& describes) {
  // O_NONBLOCK keeps a FIFO planted at the name from holding the open; it is refused below.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  switch (how) {
    case TOpen::Read:
      flags |= O_RDONLY;
      break;
    case TOpen::Write:
      flags |= O_RDWR | O_CREAT;
      break;
    case TOpen::Replace:
      flags |= O_WRONLY | O_CREAT;
      break;
    case TOpen::Create:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  // A new file is told apart from an existing one by making it exclusively first.
  if (flags & O_CREAT) {
    FFd = ::open(path.c_str(), (flags | O_EXCL), 0600);
    FCreated = FFd >= 0;
    if (FFd < 0 && errno == EEXIST && how != TOpen::Create)
      FFd = ::open(path.c_str(), flags & ~O_CREAT);
  } else {
    FFd = ::open(path.c_str(), flags);
  }
  if (FFd < 0) {
    const int why = errno;
    FLink = (why == ELOOP || why == EEXIST) && NamesALink(path);
    if (FLink) {
      FError = LinkRefused(describes, path);
    } else if (why == EEXIST && how == TOpen::Create) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        FError = "The " + describes + " " + Quoted(path) + " is no regular file.";
    } else {
      FError = "The " + describes + " " + Quoted(path) +
               " cannot be opened: " + std::strerror(why) + ".";
    }
    return;
  }
  struct stat st {};
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(FFd);
    FFd = -1;
    FError = "The " + describes + " " + Quoted(path) + " is no regular file.";
    return;
  }
  ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
  if (FCreated) {
    ::fchmod(FFd, 0600);  // whatever the umask says
  } else {
    TightenOpen(FFd, st);
    if (how == TOpen::Replace && ::ftruncate(FFd, 0) != 0) {
      const int why = errno;
      ::close(FFd);
      FFd = -1;
      FError = "The " + describes + " " + Quoted(path) +
               " cannot be written: " + std::strerror(why) + ".";
    }
  }
}

TPrivateFile::~TPrivateFile() {
  if (FFd >= 0) ::close(FFd);
}

bool TPrivateFile::WriteAll(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(FFd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TPrivateFile::Close() {
  const int fd = FFd;
  FFd = -1;
  return fd < 0 || ::close(fd) == 0;
}

std::string MakePrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  // A file that its owner may only write (or a folder it may only enter) is still its own.
  if (fd < 0 && errno == EACCES)
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  std::string warning;
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
      !TightenOpen(fd, st)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 0777));
    warning = Quoted(path) + " is open to other users (mode " + mode +
              ") and could not be made private: " + std::strerror(errno) + ".";
  }
  ::close(fd);
  return warning;
}
