// SPDX-License-Identifier: GPL-3.0-or-later
// TLogStore: the lines of the server text log, kept as the bytes received. Lines are appended
// into large chunks, each line followed by a line feed, and a compact index holds where every
// line starts; nothing is kept per line beyond four bytes of index. Lines the operator edited
// carry their new text beside the chunks, so appending stays a plain copy at the end.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TLogStore {
 public:
  // Bytes per chunk; a longer line gets a chunk of its own.
  static constexpr std::uint32_t kChunkBytes = 1u << 20;
  // Entries per page of the line index.
  static constexpr int kPageShift = 16;

  TLogStore() = default;
  TLogStore(const TLogStore&) = delete;
  TLogStore& operator=(const TLogStore&) = delete;

  // Appends one line; the bytes must hold no line feed (the caller splits lines).
  void Append(QByteArrayView line);
  void Clear();

  std::int64_t Count() const { return FCount; }
  // The bytes of line n as stored (no line feed), the operator's text where it was edited.
  // The view stays valid until the next Append, Edit or Clear.
  QByteArrayView Line(std::int64_t n) const;
  // The bytes as received, ignoring edits.
  QByteArrayView Received(std::int64_t n) const;

  // Gives line n the operator's text; the received bytes stay where they are.
  void Edit(std::int64_t n, const QByteArray& text);
  bool IsEdited(std::int64_t n) const { return FEdits.count(n) != 0; }
  const std::map<std::int64_t, QByteArray>& Edits() const { return FEdits; }

  // The longest line appended so far, in bytes (edits included).
  std::int64_t LongestLine() const { return FLongest; }
  // Bytes held for the lines: chunks reserved and the index (for the benchmarks).
  std::int64_t BytesHeld() const;

  // A run of consecutive lines stored in one chunk, each followed by a line feed: lines
  // [First, First + Lines) in Chunk[Begin, End). Offset(n) gives where line n starts in it.
  struct TRun {
    std::int64_t First = 0;
    std::int64_t Lines = 0;
    const char* Chunk = nullptr;
    std::uint32_t Begin = 0;
    std::uint32_t End = 0;
  };
  // The run that starts at line from and ends before line to or at its chunk's end.
  TRun RunAt(std::int64_t from, std::int64_t to) const;
  std::uint32_t Offset(std::int64_t n) const {
    return FPages[std::size_t(n >> kPageShift)][std::size_t(n & ((1 << kPageShift) - 1))];
  }

 private:
  struct TChunk {
    std::unique_ptr<char[]> Data;
    std::uint32_t Used = 0;
    std::uint32_t Capacity = 0;
    std::int64_t FirstLine = 0;
  };
  std::size_t ChunkOf(std::int64_t n) const;

  std::vector<TChunk> FChunks;
  std::vector<std::unique_ptr<std::uint32_t[]>> FPages;
  std::int64_t FCount = 0;
  std::int64_t FLongest = 0;
  mutable std::size_t FLastChunk = 0;
  std::map<std::int64_t, QByteArray> FEdits;
};
