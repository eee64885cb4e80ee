// SPDX-License-Identifier: GPL-3.0-or-later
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
      const std::uint32_t begin = store.Offset(run.First + i);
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
  EXPECT_TRUE(store.Edits().empty());
  store.Edit(0, "x");
  store.Clear();
  EXPECT_TRUE(store.Edits().empty());
}

}  // namespace
