// SPDX-License-Identifier: GPL-3.0-or-later
// The files of the settings folder: creating the folder (0700) and files (0600) and moving a
// damaged file aside under a name that says so, so that nothing the operator had is deleted.
#pragma once

#include <string>

// Creates dir and its missing parents with mode 0700; raises EKeyStoreError on failure.
void EnsureStoreFolder(const std::string& dir);
// Creates an empty file with mode 0600 when it does not exist yet.
void EnsureStoreFile(const std::string& path);
// Renames path to "<path>.<label>-<date>-<time>[-n]" without replacing anything; returns the
// new name. Raises EKeyStoreError when the rename fails.
std::string MoveStoreFileAside(const std::string& path, const std::string& label);
// Renames path to exactly target when path exists; a missing path is no error.
void RenameIfPresent(const std::string& path, const std::string& target);
bool StoreFileExists(const std::string& path);
// Takes the group's and other users' permissions off a folder or file of the store (the
// access strings' key lies beside the store); the owner's own bits stay, so a folder the
// operator made read-only stays so. Returns a warning when path stays open to others, empty
// when it is private now or missing.
std::string MakePrivate(const std::string& path);
// Why this program may not write path, in the system's words; empty when it may.
std::string WriteDenied(const std::string& path);

// Which file a name stands for (device and inode); all zero when it is missing.
struct TFileIdentity {
  unsigned long long Device = 0, Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity FileIdentity(const std::string& path);
