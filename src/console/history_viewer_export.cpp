// SPDX-License-Identifier: GPL-3.0-or-later
// What leaves the history viewer or goes from the history: the CSV export of what a table
// shows, and the deletion of records older than the days kept, a slice at a time.
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "console/history_viewer.h"
#include "core/private_file.h"
#include "widgets/prompt.h"

namespace {

// A plain number, which a spreadsheet reads as the number it is (a negative frag count).
bool PlainNumber(const std::string& s) {
  std::size_t i = s[0] == '-' ? 1 : 0;
  const std::size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i == digits) return false;
  if (i < s.size() && s[i] == '.') {
    const std::size_t point = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == point) return false;
  }
  return i == s.size();
}

// One CSV field, quoted when it holds a separator, a quote or a line break, and safe to open
// in a spreadsheet: names and commands come from players and the daemon, so a cell that a
// spreadsheet would take for a formula begins with "'", and control bytes (but the line
// breaks and tabs that a quoted cell carries) are written as \xHH.
std::string CsvField(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string cell;
  if (!s.empty() && std::strchr("=+-@\t\r", s[0]) && !PlainNumber(s)) cell += '\'';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F) {
      cell += "\\x";
      cell += hex[u >> 4];
      cell += hex[u & 15];
    } else {
      cell += c;
    }
  }
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool THistoryViewer::ExportCsv(const QString& file) {
  THistoryPageModel* model = Tabs->currentIndex() == 0 ? Actions : Players;
  // As private as the history it comes from, and never written through a link.
  TPrivateFile out(QFile::encodeName(file).toStdString(), TPrivateFile::TOpen::Replace,
                   "export file");
  if (!out.Opened()) {
    Prompt().Notice(QString::fromLocal8Bit(out.Error()));
    return false;
  }
  bool written = true;
  int why = 0;
  const int shown = model->columnCount() - (model == Players ? 1 : 0);
  const auto& columns = model->Columns();
  // A time is written twice: in local time with its offset, then in UTC (ISO 8601 both).
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string l;
    for (int c = 0; c < shown; ++c) {
      const std::string& cell = cells[static_cast<std::size_t>(c)];
      l += c ? "," : "";
      if (!columns[static_cast<std::size_t>(c)].Time)
        l += CsvField(cell);
      else if (header)
        l += CsvField(cell) + "," + CsvField(cell + " (UTC)");
      else if (!cell.empty())
        l += THistoryPageModel::IsoLocal(std::stoll(cell)) + "," +
             THistoryPageModel::IsoUtc(std::stoll(cell));
      else
        l += ",";
    }
    l += "\r\n";
    if (written && !out.WriteAll(l.data(), l.size())) {
      written = false;
      why = errno;
    }
  };
  std::vector<std::string> header;
  header.reserve(columns.size());
  for (const auto& c : columns) header.push_back(c.Header.toLatin1().toStdString());
  line(header, true);
  model->ForEachRow([&](const std::vector<std::string>& cells) { line(cells, false); });
  if (written && !out.Close()) why = errno;
  if (why != 0) {
    Prompt().Notice("Cannot write " + file + ": " + QString::fromLocal8Bit(std::strerror(why)));
    return false;
  }
  return true;
}

bool THistoryViewer::Deleting() const { return FDeleteTimer->isActive() || FTeamDeleting; }

void THistoryViewer::DeleteOld() {
  if (Deleting() || !FStore->Usable()) return;
  const int days = DaysSE->value();
  if (!Prompt().Confirm("Delete the records older than " + QString::number(days) + " days ?"))
    return;
  FDeleteCut = QDateTime::currentMSecsSinceEpoch() - static_cast<std::int64_t>(days) * 86400000;
  FDeleted = 0;
  DeleteBtn->setEnabled(false);
  StateLabel->setText("Deleting...");
  // The records shown are those that go: the team's, when it is the team's database.
  if (ShowsTeam())
    DeleteOnTeam();
  else
    FDeleteTimer->start();
}

void THistoryViewer::DeleteSlice() {
  std::int64_t n = 0;
  try {
    n = FStore->DeleteOlderThan(FDeleteCut, 2000);
  } catch (const std::exception& e) {
    FDeleteTimer->stop();
    DeleteBtn->setEnabled(true);
    StateLabel->setText(QString("The records could not be deleted: ") + e.what());
    return;
  }
  FDeleted += n;
  if (n > 0) {
    StateLabel->setText("Deleting... " + QString::number(FDeleted) + " records deleted");
    return;
  }
  DeleteDone();
}

void THistoryViewer::DeleteDone() {
  FDeleteTimer->stop();
  DeleteBtn->setEnabled(true);
  StateLabel->setText(QString::number(FDeleted) + " records deleted.");
  Refresh();
}
