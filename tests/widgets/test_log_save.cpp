// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the log from its view: typed text goes with it, the file keeps its permissions and
// nothing is left beside it, links are written through, a read-only file is never replaced,
// and a full disk leaves the old file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "core/app_error.h"
#include "file_permissions.h"
#include "log_view_fixture.h"
#include "small_disk.h"

namespace {

TEST_F(TLogViewTest, TypedTextIsSavedWithTheLogAsItStands) {
  Memo.AppendBytes(QByteArrayView("caf\xE9 \x01\xFF", 7));
  Memo.AppendLine("L two");
  Memo.AppendLine("three");
  Memo.FlushPending();
  QWidget* vp = Memo.viewport();
  Memo.SetCaret(1, 2);
  QTest::keyClicks(vp, "XY");
  QTest::keyClick(vp, Qt::Key_Backspace);
  Memo.InsertText(QString(QChar(0xE9)) + "\r\np2");
  EXPECT_EQ(Memo.Caret().Row, 2);
  Memo.SetCaret(3, 0);
  QTest::keyClick(vp, Qt::Key_Delete);
  QTest::keyClick(vp, Qt::Key_Return);
  EXPECT_EQ(Memo.LineCount(), 5);
  // Lines arriving after an edit go on at the end; the edit stays.
  Memo.AppendLine("four");
  Memo.FlushPending();
  EXPECT_EQ(Saved(), QByteArray("caf\xE9 \x01\xFF\r\nL X\xE9\r\np2two\r\n\r\nhree\r\nfour\r\n"));
  EXPECT_EQ(Memo.Store().Received(1), QByteArrayView("L two"));

  // A selection within one line is replaced by what is typed.
  Memo.SetCaret(5, 0);
  Memo.SetCaret(5, 3, true);
  QTest::keyClicks(vp, "F");
  EXPECT_EQ(Memo.Line(5), "Fr");

  Memo.ClearText();
  EXPECT_EQ(Saved(), QByteArray());
  Memo.AppendLine("after the clear");
  EXPECT_EQ(Saved(), QByteArray("after the clear\r\n"));
}

TEST_F(TLogViewTest, ASaveKeepsTheFilesPermissionsAndLeavesNothingBeside) {
  Append(3);
  const QString fresh = Dir.filePath("fresh.log");
  Memo.SaveToFile(fresh);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);

  const QString kept = Dir.filePath("kept.log");
  {
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
  Memo.SaveToFile(kept);
  ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(QFileInfo(kept).size(), QFileInfo(fresh).size());
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), (QStringList{"fresh.log", "kept.log"}));
}

// Where the saved file lands: a link's target (the link stays), a file in a folder that takes
// no new file (written in place), and never a file that this user may not write.
TEST_F(TLogViewTest, SaveTextWritesThroughLinksInPlaceAndNeverOverAReadOnlyFile) {
  struct TCase {
    const char* Name;
    const char* Chosen;  // the name given to Save Text
    const char* Target;  // the file that holds the text
    mode_t TargetMode;
    bool Link;              // Chosen is a link to Target
    mode_t FolderMode = 0;  // of the folder "in"; 0: left as made
    bool Saves = true;
  };
  const std::vector<TCase> cases = {
      {"a link to a file", "in/link.log", "in/target.log", 0640, true},
      {"a link into another folder", "in/link.log", "other/target.log", 0604, true},
      {"a file in a folder that takes no new file", "in/kept.log", "in/kept.log", 0620, false,
       0500},
      {"a link in a folder that takes no new file", "in/link.log", "in/target.log", 0600, true,
       0500},
      {"a read-only file", "in/read-only.log", "in/read-only.log", 0444, false, 0, false},
      {"a link to a read-only file", "in/link.log", "other/read-only.log", 0444, true, 0, false},
      {"a new file in a folder that takes no new file", "in/new.log", "", 0, false, 0500, false},
  };
  Append(3);
  const bool permissionsCount = TPermissionsCount::Work();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool needsPermissions = c.FolderMode != 0 || (c.TargetMode & 0200) == 0;
    if (needsPermissions && !permissionsCount) {
      std::printf("skipped \"%s\": file permissions cannot be made to count\n", c.Name);
      continue;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("in") && QDir(dir.path()).mkpath("other"));
    const QString chosen = dir.filePath(c.Chosen);
    const QString target = *c.Target ? dir.filePath(c.Target) : QString();
    const QByteArray old = "what the file held before";
    if (!target.isEmpty()) {
      QFile f(target);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(old);
      f.close();
      ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.TargetMode), 0);
    }
    if (c.Link) ASSERT_TRUE(QFile::link(target, chosen));
    const QByteArray folder = QFile::encodeName(dir.filePath("in"));
    if (c.FolderMode) ASSERT_EQ(::chmod(folder.constData(), c.FolderMode), 0);
    const QStringList before = QDir(dir.filePath("in")).entryList(QDir::Files | QDir::System);

    bool saved = false;
    {
      TPermissionsCount permissions;
      try {
        Memo.SaveToFile(chosen);
        saved = true;
      } catch (const EBrindlecastError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + chosen.toStdString());
      }
    }
    ::chmod(folder.constData(), 0700);
    EXPECT_EQ(saved, c.Saves);
    EXPECT_EQ(QDir(dir.filePath("in")).entryList(QDir::Files | QDir::System), before);
    EXPECT_EQ(QFileInfo(chosen).isSymLink(), c.Link);
    if (target.isEmpty()) continue;
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.Saves ? QByteArray("line 0\r\nline 1\r\nline 2\r\n") : old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.TargetMode);
  }
}

// A folder that would take a new file but has no room for one is no reason to write in
// place: with no room for the text either, the old text would be lost to a save that fails.
TEST_F(TLogViewTest, SaveTextOnAFullDiskLeavesTheFileAsItWas) {
  const TSmallDisk disk(Dir.filePath("disk"), "size=1m,nr_inodes=2");  // the folder and one file
  if (!disk.Why().empty()) GTEST_SKIP() << "no small file system can be mounted: " << disk.Why();
  const QString kept = QString::fromStdString(disk.Path() + "/kept.log");
  ASSERT_TRUE(disk.Fill("kept.log"));
  QFile f(kept);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  ASSERT_GT(before.size(), 0);
  Append(120000);  // more than the whole disk
  EXPECT_THROW(Memo.SaveToFile(kept), EBrindlecastError);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == before);
}

}  // namespace
