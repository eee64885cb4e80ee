#include "widgets/log_store.h"

#include <algorithm>
#include <cstring>

void TLogStore::Append(QByteArrayView line) {
  const std::uint32_t need = std::uint32_t(line.size()) + 1;
  if (FChunks.empty() || FChunks.back().Capacity - FChunks.back().Used < need) {
    // A new chunk; the one before keeps its slack (at most one line's worth). Memory is
    // reserved here but only touched, and so made resident, as lines fill it.
    TChunk c;
    c.Capacity = std::max(kChunkBytes, need);
    c.Data.reset(new char[c.Capacity]);
    c.FirstLine = FReceived;
    FChunks.push_back(std::move(c));
  }
  TChunk& c = FChunks.back();
  const std::size_t page = std::size_t(FReceived >> kPageShift);
  if (page == FPages.size()) FPages.emplace_back(new std::uint32_t[std::size_t(1) << kPageShift]);
  FPages[page][std::size_t(FReceived & ((1 << kPageShift) - 1))] = c.Used;
  if (!line.empty()) std::memcpy(c.Data.get() + c.Used, line.data(), std::size_t(line.size()));
  c.Data[c.Used + need - 1] = '\n';
  c.Used += need;
  if (FMapped) {
    // After the last line shown, whatever the operator did before it.
    TPiece* last = FPieces.empty() ? nullptr : &FPieces.back();
    if (last && last->From >= 0 && last->From + last->Lines == FReceived)
      ++last->Lines;
    else
      FPieces.push_back({FCount, 1, FReceived, -1, {}});
  }
  ++FReceived;
  ++FCount;
  FLongest = std::max<std::int64_t>(FLongest, line.size());
}

void TLogStore::Clear() {
  FChunks.clear();
  FChunks.shrink_to_fit();
  FPages.clear();
  FPages.shrink_to_fit();
  FPieces.clear();
  FPieces.shrink_to_fit();
  FMapped = false;
  FReceived = 0;
  FCount = 0;
  FLongest = 0;
  FLastChunk = 0;
}

std::size_t TLogStore::ChunkOf(std::int64_t r) const {
  // Painting and copying walk neighbouring lines: the chunk found last is tried first.
  auto holds = [&](std::size_t c) {
    return FChunks[c].FirstLine <= r && (c + 1 == FChunks.size() || r < FChunks[c + 1].FirstLine);
  };
  if (FLastChunk < FChunks.size() && holds(FLastChunk)) return FLastChunk;
  const auto it = std::upper_bound(FChunks.begin(), FChunks.end(), r,
                                   [](std::int64_t v, const TChunk& c) { return v < c.FirstLine; });
  FLastChunk = std::size_t(it - FChunks.begin()) - 1;
  return FLastChunk;
}

QByteArrayView TLogStore::Received(std::int64_t r) const {
  if (r < 0 || r >= FReceived) return {};
  const TRun run = ReceivedRun(0, 1, r);
  return QByteArrayView(run.Chunk + run.Begin, qsizetype(run.End - run.Begin - 1));
}

std::size_t TLogStore::PieceOf(std::int64_t n) const {
  const auto it = std::upper_bound(FPieces.begin(), FPieces.end(), n,
                                   [](std::int64_t v, const TPiece& p) { return v < p.Start; });
  return std::size_t(it - FPieces.begin()) - 1;
}

QByteArrayView TLogStore::Line(std::int64_t n) const {
  if (n < 0 || n >= FCount) return {};
  if (!FMapped) return Received(n);
  const TPiece& p = FPieces[PieceOf(n)];
  return p.From >= 0 ? Received(p.From + n - p.Start) : QByteArrayView(p.Text);
}

bool TLogStore::IsEdited(std::int64_t n) const {
  return FMapped && n >= 0 && n < FCount && FPieces[PieceOf(n)].From < 0;
}

void TLogStore::SplitAt(std::int64_t n) {
  if (n <= 0 || n >= FCount) return;
  const std::size_t i = PieceOf(n);
  TPiece& p = FPieces[i];
  if (p.Start == n) return;
  // Only a run of received lines holds more than one line.
  TPiece tail{n, p.Start + p.Lines - n, p.From + (n - p.Start), -1, {}};
  p.Lines = n - p.Start;
  FPieces.insert(FPieces.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
}

void TLogStore::Replace(std::int64_t first, std::int64_t count,
                        const std::vector<QByteArray>& lines) {
  first = std::clamp<std::int64_t>(first, 0, FCount);
  count = std::clamp<std::int64_t>(count, 0, FCount - first);
  // The received lines that the new lines take the place of, one for one: a line typed back
  // as it came is that line again.
  const std::vector<TPiece> old =
      PiecesOf(first, std::min<std::int64_t>(count, std::int64_t(lines.size())));
  std::vector<TPiece> made;
  made.reserve(lines.size());
  std::int64_t k = 0;  // the old line paired with the next new one
  auto piece = old.begin();
  for (const QByteArray& line : lines) {
    std::int64_t origin = -1;
    if (piece != old.end()) {
      origin = piece->From >= 0 ? piece->From + k : piece->Origin;
      if (++k == piece->Lines) ++piece, k = 0;
    }
    if (origin >= 0 && QByteArrayView(line) == Received(origin))
      made.push_back({0, 1, origin, -1, {}});
    else
      made.push_back({0, 1, -1, origin, line});
  }
  ReplacePieces(first, count, std::move(made));
}

std::vector<TLogStore::TPiece> TLogStore::PiecesOf(std::int64_t first, std::int64_t count) const {
  first = std::clamp<std::int64_t>(first, 0, FCount);
  count = std::clamp<std::int64_t>(count, 0, FCount - first);
  std::vector<TPiece> out;
  if (count == 0) return out;
  if (!FMapped) return {{0, count, first, -1, {}}};
  for (std::size_t i = PieceOf(first); i < FPieces.size(); ++i) {
    const TPiece& p = FPieces[i];
    if (p.Start >= first + count) break;
    TPiece part = p;
    const std::int64_t from = std::max(first, p.Start);
    const std::int64_t to = std::min(first + count, p.Start + p.Lines);
    part.Start = from - first;
    part.Lines = to - from;
    if (p.From >= 0) part.From = p.From + (from - p.Start);
    out.push_back(std::move(part));
  }
  return out;
}

void TLogStore::ReplacePieces(std::int64_t first, std::int64_t count, std::vector<TPiece> pieces) {
  first = std::clamp<std::int64_t>(first, 0, FCount);
  count = std::clamp<std::int64_t>(count, 0, FCount - first);
  if (!FMapped) {
    FMapped = true;
    FPieces.clear();
    if (FCount) FPieces.push_back({0, FCount, 0, -1, {}});
  }
  SplitAt(first);
  SplitAt(first + count);
  auto byStart = [](const TPiece& p, std::int64_t v) { return p.Start < v; };
  const auto from = std::lower_bound(FPieces.begin(), FPieces.end(), first, byStart);
  const auto to = std::lower_bound(from, FPieces.end(), first + count, byStart);
  std::int64_t lines = 0;
  for (const TPiece& p : pieces) {
    lines += p.Lines;
    FLongest = std::max<std::int64_t>(FLongest, p.Text.size());
  }
  const auto at = FPieces.erase(from, to);
  FPieces.insert(at, std::make_move_iterator(pieces.begin()),
                 std::make_move_iterator(pieces.end()));
  FCount += lines - count;
  Tidy();
}

void TLogStore::Tidy() {
  // Neighbouring runs of consecutive received lines become one; starts are counted anew.
  std::vector<TPiece> out;
  out.reserve(FPieces.size());
  std::int64_t start = 0;
  for (TPiece& p : FPieces) {
    if (p.Lines == 0) continue;
    if (!out.empty() && p.From >= 0 && out.back().From >= 0 &&
        out.back().From + out.back().Lines == p.From) {
      out.back().Lines += p.Lines;
    } else {
      p.Start = start;
      out.push_back(std::move(p));
    }
    start += p.Lines;
  }
  FPieces = std::move(out);
  // The received lines in order, each once, are no edit at all.
  const bool plain = FPieces.empty() ? FReceived == 0
                                     : FPieces.size() == 1 && FPieces[0].From == 0 &&
                                           FPieces[0].Lines == FReceived;
  if (plain) {
    FMapped = false;
    FPieces.clear();
  }
}

std::int64_t TLogStore::BytesHeld() const {
  std::int64_t bytes = std::int64_t(FPages.size()) * (std::int64_t(1) << kPageShift) * 4;
  for (const TChunk& c : FChunks) bytes += c.Capacity;
  for (const TPiece& p : FPieces) bytes += std::int64_t(sizeof(TPiece)) + p.Text.size();
  return bytes;
}

TLogStore::TRun TLogStore::ReceivedRun(std::int64_t first, std::int64_t lines,
                                       std::int64_t received) const {
  TRun run;
  const std::size_t c = ChunkOf(received);
  const TChunk& chunk = FChunks[c];
  const std::int64_t chunkEnd = c + 1 < FChunks.size() ? FChunks[c + 1].FirstLine : FReceived;
  run.First = first;
  run.Lines = std::min(lines, chunkEnd - received);
  run.Received = received;
  run.Chunk = chunk.Data.get();
  run.Begin = Offset(received);
  run.End = received + run.Lines == chunkEnd ? chunk.Used : Offset(received + run.Lines);
  return run;
}

TLogStore::TRun TLogStore::RunAt(std::int64_t from, std::int64_t to) const {
  to = std::min(to, FCount);
  if (from < 0 || from >= to) return {};
  if (!FMapped) return ReceivedRun(from, to - from, from);
  const TPiece& p = FPieces[PieceOf(from)];
  if (p.From < 0) {
    TRun run;
    run.First = from;
    run.Lines = 1;
    run.Text = QByteArrayView(p.Text);
    return run;
  }
  return ReceivedRun(from, std::min(to, p.Start + p.Lines) - from, p.From + (from - p.Start));
}
