// SPDX-License-Identifier: GPL-3.0-or-later
// TPlayerListAccess: the tests' way into the player list (rows as the view shows them, the
// row last reported as selected, the paused bar and the Copy submenu), and the few steps
// the tests take on it as the operator would.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTreeView>
#include <vector>

#include "console/player_list.h"
#include "console/player_model.h"

class TPlayerListAccess {
 public:
  static QLabel* PausedBar(const TPlayerList& list) { return list.ListPausedLabel; }
  static QMenu* CopyMenu(const TPlayerList& list) { return list.Copy1; }
  static std::vector<int> ColumnWidths(const TPlayerList& list) { return list.UserColumnWidths(); }
  // The row of the player last reported as selected; -1 for none.
  static int SelectedRow(const TPlayerList& list) {
    return list.SelectedUser.isValid() ? list.SelectedUser.row() : -1;
  }

  static int RowCount(const TPlayerList& list) { return list.View()->model()->rowCount(); }
  static QString Cell(const TPlayerList& list, int row, int column) {
    const QAbstractItemModel* model = list.View()->model();
    return model->data(model->index(row, column)).toString();
  }
  // A row's cells in column order.
  static QStringList Cells(const TPlayerList& list, int row) {
    QStringList out;
    for (int c = 0; c < list.View()->model()->columnCount(); ++c) out << Cell(list, row, c);
    return out;
  }
  // Every column's cells, row by row.
  static std::vector<QStringList> Rows(const TPlayerList& list) {
    std::vector<QStringList> out;
    out.reserve(static_cast<std::size_t>(RowCount(list)));
    for (int r = 0; r < RowCount(list); ++r) out.push_back(Cells(list, r));
    return out;
  }
  static QStringList Column(const TPlayerList& list, int column) {
    QStringList out;
    for (int r = 0; r < RowCount(list); ++r) out << Cell(list, r, column);
    return out;
  }
  // Where the row is in the view's viewport.
  static QRect RowRect(const TPlayerList& list, int row) {
    return list.View()->visualRect(list.View()->model()->index(row, 0));
  }
  // Makes the row current and selected, as a click on it does.
  static void Select(const TPlayerList& list, int row) {
    list.View()->setCurrentIndex(list.View()->model()->index(row, 0));
  }
  // The rows the view selects now.
  static QList<int> SelectedRows(const TPlayerList& list) {
    QList<int> rows;
    for (const QModelIndex& i : list.View()->selectionModel()->selectedRows()) rows << i.row();
    return rows;
  }
};
