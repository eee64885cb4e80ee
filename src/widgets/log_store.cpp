// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/log_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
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
    FInMemory += c.Capacity;
    FChunks.push_back(std::move(c));
    // The chunks before it are full: into the session file with them.
    if (FBudget >= 0) WriteOut();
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
  CloseSessionFile();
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
  FInMemory = 0;
  FOldestInMemory = 0;
  FWritten = 0;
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
    const std::int64_t lines = p.Lines;
    if (!out.empty() && p.From >= 0 && out.back().From >= 0 &&
        out.back().From + out.back().Lines == p.From) {
      out.back().Lines += p.Lines;
    } else {
      p.Start = start;
      out.push_back(std::move(p));
    }
    start += lines;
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
  bytes += FInMemory;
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
  run.Chunk = ChunkData(c);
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

// ---- the session file ----

namespace {

// "session-PID-N.log": the process whose log it holds, and which of its logs; "left-PID-N.log"
// once a later start has told where it lies.
constexpr const char* kPrefix = "session-";
constexpr const char* kLeft = "left-";

}  // namespace

TLogStore::~TLogStore() { CloseSessionFile(); }

QString TLogStore::SessionFolder() {
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cache.isEmpty()) cache = QDir::homePath() + "/.cache";
  return cache + "/Velmarch/quorrad-client";
}

void TLogStore::KeepInSessionFile(const QString& folder, std::int64_t memoryBytes) {
  FFolder = folder;
  FBudget = std::max<std::int64_t>(0, memoryBytes);
  FFileFailed = false;
}

QStringList TLogStore::LeftBehind(const QString& folder) {
  QStringList left;
  const QDir dir(folder);
  const QDateTime weekAgo = QDateTime::currentDateTime().addDays(-7);
  for (const QFileInfo& f :
       dir.entryInfoList({QString(kPrefix) + "*.log", QString(kLeft) + "*.log"},
                         QDir::Files | QDir::NoSymLinks)) {
    if (f.lastModified() < weekAgo) {
      QFile::remove(f.filePath());
      continue;
    }
    if (!f.fileName().startsWith(kPrefix)) continue;  // told before
    const QStringList parts = f.completeBaseName().split('-');
    bool ok = false;
    const pid_t pid = parts.size() == 3 ? pid_t(parts[1].toLongLong(&ok)) : 0;
    // A file of a console still running is its own.
    if (ok && pid > 0 && (pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM)) continue;
    // Told once: under its new name it is only removed when a week old.
    const QString told = dir.filePath(kLeft + f.fileName().mid(int(std::strlen(kPrefix))));
    left.append(QFile::rename(f.filePath(), told) ? told : f.filePath());
  }
  return left;
}

void TLogStore::WriteOut() {
  if (FFileFailed) return;
  if (FFile < 0) {
    static std::atomic<int> made{0};
    const QByteArray folder = QFile::encodeName(FFolder);
    if (!QDir().mkpath(FFolder) || ::chmod(folder.constData(), 0700) != 0) {
      FFileFailed = true;
      return;
    }
    FFilePath = QDir(FFolder).filePath(
        QString("%1%2-%3.log").arg(kPrefix).arg(::getpid()).arg(made.fetch_add(1)));
    FFile = ::open(QFile::encodeName(FFilePath).constData(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FFile < 0) {
      FFileFailed = true;
      FFilePath.clear();
      return;
    }
  }
  // Every full chunk not yet in the file, in order.
  for (; FWritten + 1 < FChunks.size(); ++FWritten) {
    TChunk& chunk = FChunks[FWritten];
    for (std::uint32_t done = 0; done < chunk.Used;) {
      const ssize_t n =
          ::pwrite(FFile, chunk.Data.get() + done, chunk.Used - done, off_t(FFileSize + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A full disk, say: what is not in the file stays in memory.
        FFileFailed = true;
        return;
      }
      done += std::uint32_t(n);
    }
    chunk.FileOffset = FFileSize;
    FFileSize += chunk.Used;
  }
  // The oldest chunks written out leave memory while it holds more than its share.
  while (FInMemory > FBudget && FOldestInMemory < FWritten) {
    TChunk& old = FChunks[FOldestInMemory++];
    FInMemory -= old.Capacity;
    old.Data.reset();
  }
}

const char* TLogStore::ChunkData(std::size_t c) const {
  const TChunk& chunk = FChunks[c];
  if (chunk.Data) return chunk.Data.get();
  ++FReads;
  TMapping* slot = &FMappings[0];
  for (TMapping& m : FMappings) {
    if (m.Base && m.Chunk == c) {
      m.Used = FReads;
      return m.Data;
    }
    if (!m.Base || m.Used < slot->Used) slot = &m;
  }
  if (slot->Base) ::munmap(slot->Base, slot->Length);
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::int64_t start = chunk.FileOffset / page * page;
  const std::size_t length = std::size_t(chunk.FileOffset - start) + chunk.Used;
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, FFile, off_t(start));
  if (base == MAP_FAILED) {
    *slot = {};
    // Out of address space, say: the lines read as blanks rather than as anything else.
    FUnreadable.assign(chunk.Used, ' ');
    return FUnreadable.data();
  }
  *slot = {c, base, length, static_cast<const char*>(base) + (chunk.FileOffset - start), FReads};
  return slot->Data;
}

void TLogStore::CloseSessionFile() {
  for (TMapping& m : FMappings) {
    if (m.Base) ::munmap(m.Base, m.Length);
    m = {};
  }
  if (FFile >= 0) {
    ::close(FFile);
    FFile = -1;
  }
  // The text of a session that ends as it should is not kept.
  if (!FFilePath.isEmpty()) ::unlink(QFile::encodeName(FFilePath).constData());
  FFilePath.clear();
  FFileSize = 0;
  FFileFailed = false;
}
