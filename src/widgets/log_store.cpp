// SPDX-License-Identifier: GPL-3.0-or-later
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
    c.FirstLine = FCount;
    FChunks.push_back(std::move(c));
  }
  TChunk& c = FChunks.back();
  const std::size_t page = std::size_t(FCount >> kPageShift);
  if (page == FPages.size()) FPages.emplace_back(new std::uint32_t[std::size_t(1) << kPageShift]);
  FPages[page][std::size_t(FCount & ((1 << kPageShift) - 1))] = c.Used;
  if (!line.empty()) std::memcpy(c.Data.get() + c.Used, line.data(), std::size_t(line.size()));
  c.Data[c.Used + need - 1] = '\n';
  c.Used += need;
  ++FCount;
  FLongest = std::max<std::int64_t>(FLongest, line.size());
}

void TLogStore::Clear() {
  FChunks.clear();
  FChunks.shrink_to_fit();
  FPages.clear();
  FPages.shrink_to_fit();
  FEdits.clear();
  FCount = 0;
  FLongest = 0;
  FLastChunk = 0;
}

std::size_t TLogStore::ChunkOf(std::int64_t n) const {
  // Painting and copying walk neighbouring lines: the chunk found last is tried first.
  auto holds = [&](std::size_t c) {
    return FChunks[c].FirstLine <= n && (c + 1 == FChunks.size() || n < FChunks[c + 1].FirstLine);
  };
  if (FLastChunk < FChunks.size() && holds(FLastChunk)) return FLastChunk;
  const auto it = std::upper_bound(FChunks.begin(), FChunks.end(), n,
                                   [](std::int64_t v, const TChunk& c) { return v < c.FirstLine; });
  FLastChunk = std::size_t(it - FChunks.begin()) - 1;
  return FLastChunk;
}

QByteArrayView TLogStore::Received(std::int64_t n) const {
  if (n < 0 || n >= FCount) return {};
  const std::size_t c = ChunkOf(n);
  const TChunk& chunk = FChunks[c];
  const std::uint32_t begin = Offset(n);
  const bool lastInChunk =
      n + 1 == FCount || (c + 1 < FChunks.size() && FChunks[c + 1].FirstLine == n + 1);
  const std::uint32_t end = lastInChunk ? chunk.Used : Offset(n + 1);
  return QByteArrayView(chunk.Data.get() + begin, qsizetype(end - begin - 1));
}

QByteArrayView TLogStore::Line(std::int64_t n) const {
  if (!FEdits.empty()) {
    const auto it = FEdits.find(n);
    if (it != FEdits.end()) return QByteArrayView(it->second);
  }
  return Received(n);
}

void TLogStore::Edit(std::int64_t n, const QByteArray& text) {
  if (n < 0 || n >= FCount) return;
  if (text == Received(n)) {
    FEdits.erase(n);
    return;
  }
  FEdits[n] = text;
  FLongest = std::max<std::int64_t>(FLongest, text.size());
}

std::int64_t TLogStore::BytesHeld() const {
  std::int64_t bytes = std::int64_t(FPages.size()) * (std::int64_t(1) << kPageShift) * 4;
  for (const TChunk& c : FChunks) bytes += c.Capacity;
  for (const auto& [n, text] : FEdits) bytes += text.size();
  return bytes;
}

TLogStore::TRun TLogStore::RunAt(std::int64_t from, std::int64_t to) const {
  TRun run;
  to = std::min(to, FCount);
  if (from < 0 || from >= to) return run;
  const std::size_t c = ChunkOf(from);
  const TChunk& chunk = FChunks[c];
  const std::int64_t chunkEnd = c + 1 < FChunks.size() ? FChunks[c + 1].FirstLine : FCount;
  run.First = from;
  run.Lines = std::min(to, chunkEnd) - from;
  run.Chunk = chunk.Data.get();
  run.Begin = Offset(from);
  run.End = from + run.Lines == chunkEnd ? chunk.Used : Offset(from + run.Lines);
  return run;
}
