// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/history_page_model.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>

namespace {

// Feeds a table view from a search in pages of kPage rows, which are kept in FRows, and leaves the
// sorting to the source. SetRows empties the model and reads the first page; the view then asks
// canFetchMore and calls fetchMore until a short page sets FAtEnd. A new sort order hands the same
// source back to SetRows. Cells stay raw bytes, and data turns them into text when the view asks.
QString Latin1(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

THistoryPageModel::THistoryPageModel(std::vector<TColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), FColumns(std::move(columns)) {}

THistoryPageModel::~THistoryPageModel() = default;

std::string THistoryPageModel::TimeText(std::int64_t ms) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  // Minutes from UTC, split by absolute value so that the sign is written once: -12600 seconds
  // give -210, then 3 hours and 30 minutes, shown as -03:30.
  const int offset = local.offsetFromUtc() / 60;
  const int hours = std::abs(offset) / 60, minutes = std::abs(offset) % 60;
  return (local.toString("yyyy-MM-dd HH:mm:ss ") + (offset < 0 ? '-' : '+') +
          QString("%1:%2").arg(hours, 2, 10, QChar('0')).arg(minutes, 2, 10, QChar('0')))
      .toStdString();
}

std::string THistoryPageModel::UtcText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
      .toString("yyyy-MM-dd HH:mm:ss.zzz 'UTC'")
      .toStdString();
}

std::string THistoryPageModel::IsoLocal(std::int64_t ms) {
  // As a time at its offset, so that the offset is written ("+01:00"; "Z" for none).
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

std::string THistoryPageModel::IsoUtc(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
      .toString("yyyy-MM-ddTHH:mm:ss.zzz'Z'")
      .toStdString();
}

void THistoryPageModel::SetRows(std::unique_ptr<THistoryRows> rows) {
  beginResetModel();
  FSource = std::move(rows);
  FRows.clear();
  FAtEnd = FSource == nullptr;
  endResetModel();
  // Read after the reset has ended, because ReadPage announces its rows as an insertion of its
  // own.
  if (!FAtEnd) ReadPage();
}

void THistoryPageModel::ReadPage() {
  std::vector<THistoryRow> page =
      FSource->Page(FOrder, static_cast<std::int64_t>(FRows.size()), kPage);
  // A full page may have more behind it, a shorter one ends the reading. With exactly 400 rows the
  // third read comes back empty and sets the end.
  FAtEnd = page.size() < static_cast<std::size_t>(kPage);
  if (page.empty()) return;
  const int first = static_cast<int>(FRows.size());
  beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
  for (auto& r : page) FRows.push_back(std::move(r));
  endInsertRows();
}

void THistoryPageModel::ForEachRow(
    const std::function<void(const std::vector<std::string>&)>& fn) const {
  if (FSource) FSource->ForEach(FOrder, fn);
}

int THistoryPageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int THistoryPageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant THistoryPageModel::data(const QModelIndex& index, int role) const {
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid()) return {};
  const std::string& cell =
      FRows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  if (!FColumns[static_cast<std::size_t>(index.column())].Time)
    return role == Qt::DisplayRole ? QVariant(Latin1(cell)) : QVariant();
  if (cell.empty()) return {};
  // stoll throws on text that is not a number, so a time column must hold decimal milliseconds or
  // nothing.
  const std::int64_t ms = std::stoll(cell);
  return Latin1(role == Qt::DisplayRole ? TimeText(ms) : UtcText(ms));
}

QVariant THistoryPageModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return FColumns[static_cast<std::size_t>(section)].Header;
}

bool THistoryPageModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !FAtEnd;
}

void THistoryPageModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) ReadPage();
}

void THistoryPageModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  FOrder.Column = column;
  FOrder.Ascending = order == Qt::AscendingOrder;
  // The move empties FSource into the parameter before SetRows assigns it back, so the same search
  // is read again from row 0 in the new order.
  SetRows(std::move(FSource));
}
