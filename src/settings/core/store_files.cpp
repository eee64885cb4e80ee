// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/core/store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "settings/key_store.h"

namespace {
// Reads errno, so it must run before another system call can overwrite the cause.
std::string Reason() { return std::strerror(errno); }

// Links first so that an existing target is never replaced; falls back to a checked rename on
// file systems without hard links.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  if (StoreFileExists(to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}
}  // namespace

// lstat looks at the name itself, so a link counts as existing even when its target is gone.
bool StoreFileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string WriteDenied(const std::string& path) {
  // The effective user's rights, as a write would meet them.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
  // A missing path gives a reason too, so the result is not empty for it.
  return Reason();
}

// Follows links, unlike StoreFileExists: a link and its target have the same identity. Two missing
// paths also compare equal, both being zero.
TFileIdentity FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

void EnsureStoreFolder(const std::string& dir) {
  if (dir.empty()) throw EKeyStoreError("The settings folder is not set.");
  std::string part;
  std::size_t pos = 0;
  // Walks down one parent at a time: "/a/b" gives "/a", then at npos the whole "/a/b". Searching
  // from pos + 1 skips the leading slash.
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (part.empty() || StoreFileExists(part)) continue;
    // EEXIST is accepted because another process may have created the folder since the check.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw EKeyStoreError("The settings folder \"" + part +
                           "\" could not be created: " + Reason() + ".");
  }
  struct stat st {};
  // The loop also skips a name that is an ordinary file, which is caught here. stat follows links,
  // so a link to a folder is accepted.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EKeyStoreError("The settings folder \"" + dir + "\" is not a folder.");
}

void EnsureStoreFile(const std::string& path) {
  const TPrivateFile file(path, TPrivateFile::TOpen::Create, "settings file");
  if (!file.Error().empty()) throw EKeyStoreError(file.Error());
}

std::string MoveStoreFileAside(const std::string& path, const std::string& label) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = path + "." + label + "-" + stamp;
  // The first try has no number, the next ones end in "-2" to "-999", so a second move within the
  // same second still finds a free name.
  for (int n = 1; n < 1000; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    if (RenameNoReplace(path, target)) return target;
    // Once path itself is gone, no other target name can help.
    if (!StoreFileExists(path)) break;
  }
  throw EKeyStoreError("The file \"" + path + "\" could not be moved aside: " + Reason() + ".");
}

// Unlike MoveStoreFileAside, rename replaces an existing target.
void RenameIfPresent(const std::string& path, const std::string& target) {
  if (StoreFileExists(path)) ::rename(path.c_str(), target.c_str());
}
