// SPDX-License-Identifier: GPL-3.0-or-later
// Files that are the user's alone (the settings and history stores, the settings key, the
// shell's history, exports of the history): opened without following a symbolic link at
// their name, refused when they are no regular file, and made private through the open
// descriptor, so that a planted link can neither be written through nor have its target's
// mode changed.
#pragma once

#include <cstddef>
#include <string>

class TPrivateFile {
 public:
  enum class TOpen {
    Read,     // an existing file, for reading
    Write,    // an existing file or a new one (0600), for reading and writing; kept as it is
    Replace,  // an existing file emptied, or a new one (0600), for writing
    Create,   // a new file (0600) only: a file of that name already there is EEXIST
  };
  // describes: what the file is, as messages name it ("history file"). Raises nothing: when
  // path is a symbolic link, no regular file or cannot be opened, Opened() is false and
  // Error() says why in words that name path, for the caller to raise as its own kind of
  // error. Create of a name that is taken by a regular file leaves Error() empty.
  TPrivateFile(const std::string& path, TOpen how, const std::string& describes);
  ~TPrivateFile();
  TPrivateFile(const TPrivateFile&) = delete;
  TPrivateFile& operator=(const TPrivateFile&) = delete;

  bool Opened() const { return FFd >= 0; }
  const std::string& Error() const { return FError; }
  // Whether the name was refused because it is a symbolic link.
  bool IsLink() const { return FLink; }
  int Fd() const { return FFd; }
  // Whether this open made the file.
  bool Created() const { return FCreated; }
  // Writes all of data; false on any failure (errno says why).
  bool WriteAll(const void* data, std::size_t size);
  // Closes the file; false when the close reports an error of a delayed write.
  bool Close();

 private:
  int FFd = -1;
  bool FCreated = false;
  bool FLink = false;
  std::string FError;
};

// Takes the group's and other users' permissions off an existing folder or file that the user
// owns, through its descriptor; the owner's own bits stay, so a folder the operator made
// read-only stays so. A symbolic link, another user's file and a missing name are left alone.
// Returns a warning when path stays open to others, empty when it is private now, missing or
// a link.
std::string MakePrivate(const std::string& path);

// The words for a file that is a symbolic link where a file of ours belongs.
std::string LinkRefused(const std::string& describes, const std::string& path);
// LinkRefused for the first of a store's companion files (its "-wal" and "-shm", which SQLite
// opens by name beside it) that is a symbolic link; empty when none is.
std::string CompanionLinkRefused(const std::string& describes, const std::string& store);
