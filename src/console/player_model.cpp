// SPDX-License-Identifier: GPL-3.0-or-later
// The player model: follows each player table in place, sorted by frags, and tells its view
// only what changed.
#include "console/player_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <string_view>

namespace {
constexpr std::array<std::string TUserInfo::*, 7> kCellFields{
    &TUserInfo::UserName, &TUserInfo::Ping,   &TUserInfo::Frags, &TUserInfo::UserTime,
    &TUserInfo::UserIp,   &TUserInfo::UserId, &TUserInfo::WonId};
constexpr int kColumns = static_cast<int>(kCellFields.size());

// The bytes that count as space around a number (those of Latin-1 that Qt counts so).
bool IsSpace(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

// A frags value as a signed decimal number; one that is none sorts after every number.
long long FragsValue(std::string_view text) {
  while (!text.empty() && IsSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && IsSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return LLONG_MIN;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : LLONG_MIN;
}
}  // namespace

const std::vector<std::pair<const char*, int>>& TPlayerModel::Columns() {
  static const std::vector<std::pair<const char*, int>> columns = {
      {"Username", 130},   {"Ping", 45},  {"Frags", 50},  {"Time", 60},
      {"IP Address", 120}, {"U.Nr.", 45}, {"WON ID", 84},
  };
  return columns;
}

int TPlayerModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TPlayerModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TPlayerModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  return QString::fromLatin1(Player(index.row()).*kCellFields[index.column()]);
}

QVariant TPlayerModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumns)
    return {};
  return QString::fromLatin1(Columns()[static_cast<std::size_t>(section)].first);
}

// Only the cells whose text changed are reported, so that a player moving up or down repaints
// the rows he passed and nothing else. The result equals a list built from nothing.
bool TPlayerModel::SetTable(const TUserInfos& table) {
  // The very table shown last needs nothing: the common case of a quiet server.
  if (table.SameTable(FShownUsers) && FRows.size() == table.size()) return false;
  const std::vector<TUserInfo>& users = table.Rows();
  FShownUsers = table;

  // Highest frags first; equal frags in the order of the table.
  std::vector<std::pair<long long, std::size_t>> order;
  order.reserve(users.size());
  for (std::size_t i = 0; i < users.size(); ++i) order.emplace_back(FragsValue(users[i].Frags), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

  const int count = static_cast<int>(FRows.size());
  const int rows = static_cast<int>(users.size());
  for (int r = 0; r < std::min(count, rows); ++r) {
    const TUserInfo& next = users[order[static_cast<std::size_t>(r)].second];
    TUserInfo& shown = FRows[static_cast<std::size_t>(r)];
    // Each run of neighbouring cells that changed is told at once.
    for (int c = 0; c < kColumns;) {
      if (shown.*kCellFields[c] == next.*kCellFields[c]) {
        ++c;
        continue;
      }
      const int first = c;
      for (; c < kColumns && shown.*kCellFields[c] != next.*kCellFields[c]; ++c)
        shown.*kCellFields[c] = next.*kCellFields[c];
      emit dataChanged(index(r, first), index(r, c - 1), {Qt::DisplayRole});
    }
  }
  if (rows > count) {
    beginInsertRows({}, count, rows - 1);
    for (int r = count; r < rows; ++r)
      FRows.push_back(users[order[static_cast<std::size_t>(r)].second]);
    endInsertRows();
  } else if (rows < count) {
    beginRemoveRows({}, rows, count - 1);
    FRows.resize(static_cast<std::size_t>(rows));
    endRemoveRows();
  }
  return true;
}

void TPlayerModel::Clear() {
  beginResetModel();
  FShownUsers.clear();
  FRows.clear();
  endResetModel();
}

TUserInfo TPlayerModel::Player(const QModelIndex& index) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  return Player(index.row());
}

int TPlayerModel::RowOf(const TUserInfo& player) const {
  int found = -1;
  int row = 0;
  for (const TUserInfo& shown : FRows) {
    if (SamePlayer(shown, player)) {
      // He cannot be told from another player.
      if (found >= 0) return -1;
      found = row;
    }
    ++row;
  }
  return found;
}

int TPlayerModel::CompareFrags(const TUserInfo& a, const TUserInfo& b) {
  const long long fa = FragsValue(a.Frags);
  const long long fb = FragsValue(b.Frags);
  if (fa == fb) return 0;
  return fa > fb ? -1 : 1;
}

// His user number, WON ID, name and address all agree. A user number alone does not tell: the
// daemon may send none (every such player would then be the same), or one twice.
bool TPlayerModel::SamePlayer(const TUserInfo& a, const TUserInfo& b) {
  return a.UserId == b.UserId && a.WonId == b.WonId && a.UserName == b.UserName &&
         a.UserIp == b.UserIp;
}
