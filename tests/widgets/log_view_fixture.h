// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the colour log's view tests: a real log, shown, with a folder to save into.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "widgets/color_memo.h"

class TLogViewTest : public testing::Test {
 protected:
  void SetUp() override {
    Memo.resize(500, 300);
    Memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Memo));
  }

  void Append(int count, const QString& prefix = "line ") {
    for (int i = 0; i < count; ++i) Memo.AppendLine(prefix + QString::number(Next++));
    Memo.FlushPending();
  }

  QByteArray Saved() {
    const QString path = Dir.filePath("saved.log");
    Memo.SaveToFile(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  QPoint At(int row, int x) const { return QPoint(x, Memo.RowRect(row).center().y()); }

  QTemporaryDir Dir;
  TColorMemo Memo;
  int Next = 0;
};
