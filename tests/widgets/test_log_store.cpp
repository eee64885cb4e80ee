// The log's line store: lines kept byte for byte across chunk boundaries, edits held beside
// the received bytes, and the runs that saving and searching walk.
#include <gtest/gtest.h>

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

}  // namespace
