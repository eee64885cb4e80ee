// TLogStore: the lines of the server text log. Lines received are appended into large chunks,
// each line followed by a line feed, and a compact index holds where every line starts;
// nothing is kept per line beyond four bytes of index. What the operator edits lives beside
// the chunks: a list of pieces says which received lines the log shows where and holds the
// texts of the lines typed or changed, so appending stays a plain copy at the end.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
  TLogStore(const TLogStore&) = delete;
  TLogStore& operator=(const TLogStore&) = delete;

  // Appends one received line after the last line shown; the bytes must hold no line feed
  // (the caller splits lines).
  void Append(QByteArrayView line);
  void Clear();

  // The lines of the log as it stands (received lines and the operator's).
  std::int64_t Count() const { return FCount; }
  // The bytes of line n (no line feed). The view stays valid until the next Append,
  // Replace or Clear.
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
    std::unique_ptr<char[]> Data;
    std::uint32_t Used = 0;
    std::uint32_t Capacity = 0;
    std::int64_t FirstLine = 0;
  };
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
};
