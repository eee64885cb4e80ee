// SPDX-License-Identifier: GPL-3.0-or-later
// TLogStore: the lines of the server text log. Lines received are appended into large chunks,
// each line followed by a line feed, and a compact index holds where every line starts;
// nothing is kept per line beyond four bytes of index. What the operator edits lives beside
// the chunks: a list of pieces says which received lines the log shows where and holds the
// texts of the lines typed or changed, so appending stays a plain copy at the end.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TLogStore {
 public:
  // Bytes per chunk; a longer line gets a chunk of its own.
  static constexpr std::uint32_t kChunkBytes = 1u << 20;
  // Entries per page of the line index.
  static constexpr int kPageShift = 16;

  TLogStore() = default;
  ~TLogStore();
  TLogStore(const TLogStore&) = delete;
  TLogStore& operator=(const TLogStore&) = delete;

  // ---- the session file ----
  // Every line is kept, but not every line in memory: once called, each chunk that fills is
  // written to a session file in folder (made 0700, the file 0600, plain text: the bytes as
  // received, a line feed after each line), and only the newest chunks up to memoryBytes
  // stay in memory; older ones are read back through a mapping when they are shown,
  // searched or saved. The file goes with Clear and with the store; a file left behind
  // (the program ended without closing) is found by LeftBehind at the next start. Without
  // a call, or when the file cannot be made, every chunk stays in memory.
  // A chunk in memory is in the file as well (a crash loses only the chunk being filled),
  // so few are kept: the older ones are read through the mapping, from the page cache.
  static constexpr std::int64_t kMemoryBytes = std::int64_t(4) << 20;
  void KeepInSessionFile(const QString& folder, std::int64_t memoryBytes = kMemoryBytes);
  // $XDG_CACHE_HOME/Velmarch/quorrad-client (by default ~/.cache/...).
  static QString SessionFolder();
  // Removes the session files in folder older than a week and gives those left by a
  // program that ended without closing, each once (it is renamed "left-..." as it is told).
  static QStringList LeftBehind(const QString& folder);
  QString SessionFile() const { return FFilePath; }
  std::int64_t SessionFileBytes() const { return FFileSize; }
  // Chunks held in memory and chunks mapped from the file, in bytes.
  std::int64_t BytesInMemory() const { return FInMemory; }

  // Appends one received line after the last line shown; the bytes must hold no line feed
  // (the caller splits lines).
  void Append(QByteArrayView line);
  void Clear();

  // The lines of the log as it stands (received lines and the operator's).
  std::int64_t Count() const { return FCount; }
  // The bytes of line n (no line feed). The view stays valid until the next Append,
  // Replace or Clear, or until lines of kMapped other chunks from the file were read.
  QByteArrayView Line(std::int64_t n) const;

  // Lines received so far, and received line r as it came.
  std::int64_t ReceivedCount() const { return FReceived; }
  QByteArrayView Received(std::int64_t r) const;

  // Replaces lines [first, first + count) by lines; a line that reads as the received line
  // it replaces is that received line again.
  void Replace(std::int64_t first, std::int64_t count, const std::vector<QByteArray>& lines);
  // Gives line n, where there is one, the operator's text.
  void Edit(std::int64_t n, const QByteArray& text) {
    if (n >= 0 && n < FCount) Replace(n, 1, {text});
  }
  bool IsEdited(std::int64_t n) const;
  // Some line is not the received line at its place.
  bool HasEdits() const { return FMapped; }

  // What lines [first, first + count) are made of, for undoing an edit: ReplacePieces puts
  // such pieces back in the place of other lines.
  struct TPiece {
    std::int64_t Start = 0;    // the first line of the piece
    std::int64_t Lines = 0;    // lines in it
    std::int64_t From = -1;    // the received line it starts with; -1 for a typed line
    std::int64_t Origin = -1;  // for a typed line: the received line it was, or -1
    QByteArray Text;           // a typed line's text
  };
  std::vector<TPiece> PiecesOf(std::int64_t first, std::int64_t count) const;
  void ReplacePieces(std::int64_t first, std::int64_t count, std::vector<TPiece> pieces);

  // The longest line appended so far, in bytes (edits included).
  std::int64_t LongestLine() const { return FLongest; }
  // Bytes held for the lines: chunks reserved, the index and the typed lines.
  std::int64_t BytesHeld() const;

  // A stretch of consecutive lines [First, First + Lines): received lines of one chunk, each
  // followed by a line feed, in Chunk[Begin, End), the first of them received line Received
  // (Offset(Received + i) gives where line First + i starts); or one typed line, Text, with
  // Chunk null.
  struct TRun {
    std::int64_t First = 0;
    std::int64_t Lines = 0;
    const char* Chunk = nullptr;
    std::uint32_t Begin = 0;
    std::uint32_t End = 0;
    std::int64_t Received = 0;
    QByteArrayView Text;
  };
  // The run that starts at line from and ends before line to, at its chunk's end or at its
  // piece's end.
  TRun RunAt(std::int64_t from, std::int64_t to) const;
  // Where received line r starts in its chunk.
  std::uint32_t Offset(std::int64_t r) const {
    return FPages[std::size_t(r >> kPageShift)][std::size_t(r & ((1 << kPageShift) - 1))];
  }

 private:
  struct TChunk {
    std::unique_ptr<char[]> Data;  // none once it lives in the session file only
    std::uint32_t Used = 0;
    std::uint32_t Capacity = 0;
    std::int64_t FirstLine = 0;
    std::int64_t FileOffset = -1;  // where it lies in the session file, once written
  };
  // Chunks from the file mapped at once; the least lately read is unmapped for another.
  static constexpr int kMapped = 8;
  struct TMapping {
    std::size_t Chunk = 0;
    void* Base = nullptr;
    std::size_t Length = 0;
    const char* Data = nullptr;
    std::uint64_t Used = 0;
  };
  const char* ChunkData(std::size_t c) const;
  void WriteOut();
  void CloseSessionFile();
  std::size_t ChunkOf(std::int64_t r) const;
  TRun ReceivedRun(std::int64_t first, std::int64_t lines, std::int64_t received) const;
  std::size_t PieceOf(std::int64_t n) const;
  void SplitAt(std::int64_t n);
  void Tidy();

  std::vector<TChunk> FChunks;
  std::vector<std::unique_ptr<std::uint32_t[]>> FPages;
  std::int64_t FReceived = 0;
  std::int64_t FCount = 0;
  std::int64_t FLongest = 0;
  mutable std::size_t FLastChunk = 0;
  // While the log shows the received lines as they came, nothing is mapped; else the pieces
  // cover every line, in order.
  bool FMapped = false;
  std::vector<TPiece> FPieces;

  QString FFolder;
  QString FFilePath;
  int FFile = -1;
  bool FFileFailed = false;
  std::int64_t FBudget = -1;  // bytes of chunks kept in memory; -1 for all
  std::int64_t FFileSize = 0;
  std::int64_t FInMemory = 0;
  std::size_t FOldestInMemory = 0;  // chunks before it live in the file only
  std::size_t FWritten = 0;         // chunks before it are in the file
  mutable std::vector<char> FUnreadable;
  mutable std::array<TMapping, kMapped> FMappings{};
  mutable std::uint64_t FReads = 0;
};
