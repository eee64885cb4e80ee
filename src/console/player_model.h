// SPDX-License-Identifier: GPL-3.0-or-later
// TPlayerModel: the daemon's player table as the player list shows it, one row per player,
// highest frags first. Each row keeps the player record the table gave; the list and every
// action on a row read that record, never the cell texts.
#pragma once

#include <QAbstractTableModel>
#include <utility>
#include <vector>

#include "link/hlds.h"

class TPlayerModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The list's columns in order: caption and design width in pixels.
  static const std::vector<std::pair<const char*, int>>& Columns();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Shows the table. A table sharing the one shown changes nothing (false); another changes
  // only what differs: the cells whose text changed, and rows added or removed at the end.
  bool SetTable(const TUserInfos& table);
  // Removes every row.
  void Clear();

  // The player a row stands for (nobody for an index that is none of this model's).
  TUserInfo Player(const QModelIndex& index) const;
  const TUserInfo& Player(int row) const { return FRows[static_cast<std::size_t>(row)]; }
  // The one row whose player is this one by his whole identity (user number, WON ID, name
  // and address); -1 when no row or more than one fits him.
  int RowOf(const TUserInfo& player) const;

  // The list's order: -1 when a comes first, 1 when b does, 0 for equal frags. Frags are
  // compared as numbers; a value that is none comes after every number.
  static int CompareFrags(const TUserInfo& a, const TUserInfo& b);
  // Whether two records are the same player: ping, frags and time change from table to table.
  static bool SamePlayer(const TUserInfo& a, const TUserInfo& b);

 private:
  // The table shown last; a table sharing it brings nothing new.
  TUserInfos FShownUsers;
  // The rows in the list's order. Rows are places in the frags order: each shows the player
  // that the order puts there.
  std::vector<TUserInfo> FRows;
};
