// SPDX-License-Identifier: GPL-3.0-or-later
// The log's line store: lines kept byte for byte across chunk boundaries, edits held beside
// the received bytes, and the runs that saving and searching walk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "widgets/log_store.h"

namespace {

std::string At(const TLogStore& s, std::int64_t n) {
  const QByteArrayView v = s.Line(n);
  return std::string(v.data(), std::size_t(v.size()));
}

TEST(TLogStoreTest, KeepsEveryLineByteForByteAcrossChunks) {
  TLogStore store;
  // Lines of many lengths fill several chunks; one is longer than a chunk.
  std::vector<std::string> lines;
  lines.reserve(40000);
  for (int i = 0; i < 40000; ++i)
    lines.push_back(std::string(std::size_t(i % 97), char('a' + i % 26)) + std::to_string(i));
  lines[12345] = std::string(TLogStore::kChunkBytes + 10, 'L');
  lines[777] = std::string("\0\xE9\xFF mixed", 9);
  lines[778] = "";
  for (const std::string& l : lines) store.Append(QByteArrayView(l.data(), qsizetype(l.size())));
  ASSERT_EQ(store.Count(), std::int64_t(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(At(store, std::int64_t(i)), lines[i]) << i;
  EXPECT_EQ(store.LongestLine(), std::int64_t(TLogStore::kChunkBytes + 10));
  EXPECT_TRUE(store.Line(-1).isEmpty());
  EXPECT_TRUE(store.Line(store.Count()).isEmpty());

  // Runs cover every line once, in order, each line ending in a line feed.
  std::int64_t next = 0;
  while (next < store.Count()) {
    const TLogStore::TRun run = store.RunAt(next, store.Count());
    ASSERT_GT(run.Lines, 0);
    ASSERT_EQ(run.First, next);
    for (std::int64_t i = 0; i < run.Lines; ++i) {
      const std::uint32_t begin = store.Offset(run.Received + i);
      const std::string& want = lines[std::size_t(run.First + i)];
      ASSERT_EQ(std::string(run.Chunk + begin, want.size()), want);
      ASSERT_EQ(run.Chunk[begin + want.size()], '\n');
    }
    next += run.Lines;
  }
  // Held memory stays near the text itself.
  long long raw = 0;
  for (const std::string& l : lines) raw += qsizetype(l.size());
  EXPECT_LT(store.BytesHeld(), raw * 3 / 2 + 4 * TLogStore::kChunkBytes);

  store.Clear();
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(store.LongestLine(), 0);
  store.Append("again");
  EXPECT_EQ(At(store, 0), "again");
}

TEST(TLogStoreTest, EditsSitBesideTheReceivedBytes) {
  TLogStore store;
  for (const char* l : {"one", "two", "three"}) store.Append(l);
  store.Edit(1, "two, edited");
  EXPECT_EQ(At(store, 1), "two, edited");
  EXPECT_EQ(store.Received(1), QByteArrayView("two"));
  EXPECT_TRUE(store.IsEdited(1));
  store.Append("four");  // appending leaves the edit alone
  EXPECT_EQ(At(store, 1), "two, edited");
  EXPECT_EQ(At(store, 3), "four");
  // Typing the received text back undoes the edit.
  store.Edit(1, "two");
  EXPECT_FALSE(store.IsEdited(1));
  store.Edit(7, "beyond the end");  // no such line
  EXPECT_TRUE(!store.HasEdits());
  store.Edit(0, "x");
  store.Clear();
  EXPECT_TRUE(!store.HasEdits());
}

std::vector<std::string> All(const TLogStore& s) {
  std::vector<std::string> out;
  for (std::int64_t n = 0; n < s.Count(); ++n) out.push_back(At(s, n));
  return out;
}

TEST(TLogStoreTest, LinesReplacedAndPutBackWhileLinesArrive) {
  using TLines = std::vector<std::string>;
  const struct {
    const char* What;
    std::int64_t First, Count;
    std::vector<QByteArray> Lines;
    TLines Expected;
  } cases[] = {
      {"a line split", 1, 1, {"t", "wo"}, {"one", "t", "wo", "three", "four"}},
      {"two lines joined", 1, 2, {"twothree"}, {"one", "twothree", "four"}},
      {"lines deleted", 0, 3, {""}, {"", "four"}},
      {"lines put in", 4, 0, {"x", "y"}, {"one", "two", "three", "four", "x", "y"}},
      {"every line gone", 0, 4, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TLogStore store;
    for (const char* l : {"one", "two", "three", "four"}) store.Append(l);
    const std::vector<TLogStore::TPiece> old = store.PiecesOf(c.First, c.Count);
    store.Replace(c.First, c.Count, c.Lines);
    EXPECT_EQ(All(store), c.Expected);
    EXPECT_TRUE(store.HasEdits());
    // Received lines go on after the last line, and the received bytes stay as they came.
    store.Append("five");
    TLines expected = c.Expected;
    expected.push_back("five");
    EXPECT_EQ(All(store), expected);
    EXPECT_EQ(store.Received(1), QByteArrayView("two"));
    EXPECT_EQ(store.ReceivedCount(), 5);
    // The old pieces put back give the lines as received, the new one among them.
    const std::vector<TLogStore::TPiece> made =
        store.PiecesOf(c.First, std::int64_t(c.Lines.size()));
    store.ReplacePieces(c.First, std::int64_t(c.Lines.size()), old);
    EXPECT_EQ(All(store), (TLines{"one", "two", "three", "four", "five"}));
    EXPECT_FALSE(store.HasEdits());
    store.ReplacePieces(c.First, c.Count, made);
    EXPECT_EQ(All(store), expected);
  }

  // A line typed back as it came, after a split and a join, is the received line again.
  TLogStore store;
  for (const char* l : {"one", "two", "three"}) store.Append(l);
  store.Replace(1, 1, {"tw", "o"});
  store.Replace(1, 2, {"two"});
  EXPECT_FALSE(store.IsEdited(1));
  store.Replace(0, 1, {"one", ""});  // a line break at the end of the first line
  EXPECT_EQ(All(store), (TLines{"one", "", "two", "three"}));
  EXPECT_FALSE(store.IsEdited(0));
  EXPECT_TRUE(store.IsEdited(1));
}

TEST(TLogStoreTest, OldChunksLiveInTheSessionFileAndAreReadBack) {
  QTemporaryDir home;
  const QString folder = home.filePath("cache/Velmarch/quorrad-client");
  std::vector<std::string> lines;
  std::string text;  // the lines as the file holds them
  {
    TLogStore store;
    store.KeepInSessionFile(folder, 2 * std::int64_t(TLogStore::kChunkBytes));
    for (int i = 0; i < 120000; ++i) {  // about twelve chunks
      lines.push_back("L " + std::to_string(i) + std::string(std::size_t(i % 150), 'x'));
      store.Append(QByteArrayView(lines.back().data(), qsizetype(lines.back().size())));
      text += lines.back() + "\n";
    }
    // Memory holds the newest chunks only; the file the older ones, as plain text.
    EXPECT_LE(store.BytesInMemory(), 3 * std::int64_t(TLogStore::kChunkBytes));
    EXPECT_GE(store.SessionFileBytes(), std::int64_t(text.size()) - 3 * TLogStore::kChunkBytes);
    const QString path = store.SessionFile();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(folder));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray held = f.readAll();
    EXPECT_EQ(held.toStdString(), text.substr(0, std::size_t(held.size())));

    // Every line reads back, in order and jumping between more chunks than are mapped.
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(At(store, std::int64_t(i)), lines[i]);
    for (int round = 0; round < 3; ++round)
      for (std::size_t i = std::size_t(round); i < lines.size(); i += 9973)
        ASSERT_EQ(At(store, std::int64_t(i)), lines[i]) << i;
    std::string walked;
    for (std::int64_t n = 0; n < store.Count();) {
      const TLogStore::TRun run = store.RunAt(n, store.Count());
      walked.append(run.Chunk + run.Begin, run.End - run.Begin);
      n += run.Lines;
    }
    EXPECT_EQ(walked, text);

    // A clear takes the file with it; lines after it begin another.
    store.Clear();
    EXPECT_FALSE(QFile::exists(path));
    for (int i = 0; i < 20000; ++i) store.Append(QByteArrayView(lines[std::size_t(i)].data()));
    EXPECT_FALSE(store.SessionFile().isEmpty());
    EXPECT_NE(store.SessionFile(), path);
    EXPECT_EQ(At(store, 0), lines[0]);
    // The file of a running console is not one left behind.
    EXPECT_TRUE(TLogStore::LeftBehind(folder).isEmpty());
  }
  // Gone with the store.
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST(TLogStoreTest, FilesLeftBehindAreToldAndThoseOlderThanAWeekRemoved) {
  QTemporaryDir folder;
  // A process that has ended.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  auto make = [&](const QString& name, int daysOld) {
    QFile f(folder.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("L text\n");
    f.flush();  // before the time is set, so that closing does not set it again
    f.setFileTime(QDateTime::currentDateTime().addDays(-daysOld),
                  QFileDevice::FileModificationTime);
  };
  const QString crashed = QString("session-%1-0.log").arg(gone);
  const QString running = QString("session-%1-0.log").arg(::getpid());
  make(crashed, 2);
  make(running, 0);
  const QString other = QString("session-%1-0.log").arg(::getppid());  // another one running
  make(other, 1);
  make(QString("session-%1-1.log").arg(gone), 8);
  make("notes.txt", 30);
  const QString told = QString("left-%1-0.log").arg(gone);
  EXPECT_EQ(TLogStore::LeftBehind(folder.path()), QStringList{folder.filePath(told)});
  EXPECT_TRUE(TLogStore::LeftBehind(folder.path()).isEmpty());  // told once
  make(QString("left-%1-2.log").arg(gone), 9);
  EXPECT_TRUE(TLogStore::LeftBehind(folder.path()).isEmpty());
  QStringList names = QDir(folder.path()).entryList(QDir::Files);
  names.sort();
  QStringList expected{told, running, other, "notes.txt"};
  expected.sort();
  EXPECT_EQ(names, expected);
}

}  // namespace
