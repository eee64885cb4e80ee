// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the history viewer share: records and players to write, a CSV reader,
// and the window's fixture with a history file of the test's own.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "main_form_fixture.h"

inline constexpr std::int64_t kDay = 86400000;

inline TAuditRecord Record(std::int64_t at, const std::string& profile, const std::string& kind,
                           const std::string& bytes, const std::string& name = "",
                           const std::string& wonId = "") {
  TAuditRecord r;
  r.AtMs = at;
  r.Profile = profile;
  r.Host = "127.0.0.1";
  r.Port = 27016;
  r.Kind = kind;
  r.Bytes = bytes;
  if (!name.empty()) {
    r.HasTarget = true;
    r.Target = TUserInfo{name, "10", "3", "120", "10.0.0.7:27005", "4", wonId};
  }
  return r;
}

inline TUserInfo User(const std::string& name, const std::string& address, const std::string& id,
                      const std::string& wonId) {
  return TUserInfo{name, "50", "2", "60", address, id, wonId};
}

// The cells of a CSV text, RFC 4180 quoting.
inline std::vector<std::vector<std::string>> ReadCsv(const QByteArray& all) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (qsizetype i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (quoted) {
      if (c == '"' && i + 1 < all.size() && all[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(cell);
      cell.clear();
    } else if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') {
      rows.back().push_back(cell);
      cell.clear();
      rows.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  rows.pop_back();  // after the last line end
  return rows;
}

class ViewerTest : public console_test::MainFormTest {
 protected:
  void SetUp() override {
    console_test::MainFormTest::SetUp();
    ASSERT_TRUE(FData.isValid());
    File = FData.filePath("history.db").toStdString();
  }
  QString Path(const char* name) const { return FData.filePath(name); }
  std::string File;

 private:
  QTemporaryDir FData;
};
