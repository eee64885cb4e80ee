// SPDX-License-Identifier: GPL-3.0-or-later
// The history viewer's columns: each as wide as its contents or as the operator made it, the
// stretched one taking what is left, and the widths and sort of both tables kept between runs.
#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include "console/history_viewer.h"
#include "settings/settings_ops.h"

namespace {
// Sizes the columns of both tables and carries the operator's widths and sort from one run to the
// next. FitColumns measures the contents and notes the result in FStretchBase, then Stretch widens
// one column to fill the viewport; a resize of a viewport runs Stretch again through the event
// filter. A width in FOperatorWidths overrides both. Index 0 is Actions and 1 is Players in each
// array used here.
const char* const kLayoutNames[2] = {"Actions", "Players"};
}  // namespace

void THistoryViewer::RestoreLayout() {
  FFitting = true;
  for (int table = 0; table < 2; ++table) {
    QTableView* view = table ? PlayersView : ActionsView;
    THistoryViewLayout layout;
    try {
      layout = LoadHistoryViewLayout(kLayoutNames[table]);
    } catch (const std::exception&) {
      // A layout that cannot be read leaves this table as it stands; the other is still tried, and
      // FFitting is still cleared after the loop.
      continue;
    }
    const int columns = view->model()->columnCount();
    for (const auto& [column, width] : layout.Widths) {
      // A stored column past the model's count never enters FOperatorWidths, so SaveLayout does
      // not write it back.
      if (column >= columns) continue;
      FOperatorWidths[table][column] = width;
      view->setColumnWidth(column, width);
    }
    if (layout.SortColumn >= 0 && layout.SortColumn < columns)
      view->sortByColumn(layout.SortColumn,
                         layout.Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
  FFitting = false;
}

void THistoryViewer::SaveLayout() {
  if (!FLayoutDirty) return;
  FLayoutDirty = false;
  for (int table = 0; table < 2; ++table) {
    const QHeaderView* header = (table ? PlayersView : ActionsView)->horizontalHeader();
    THistoryViewLayout layout;
    layout.Widths = FOperatorWidths[table];
    layout.SortColumn = header->sortIndicatorSection();
    layout.Ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
    SaveHistoryViewLayout(kLayoutNames[table], layout);
  }
}

void THistoryViewer::FitColumns(QTableView* view) {
  const int table = view == PlayersView ? 1 : 0;
  FFitting = true;
  for (int c = 0; c < view->model()->columnCount(); ++c) {
    if (view->isColumnHidden(c)) continue;
    const auto own = FOperatorWidths[table].find(c);
    if (own != FOperatorWidths[table].end())
      view->setColumnWidth(c, own->second);
    else
      view->resizeColumnToContents(c);
  }
  // Taken before Stretch widens the column; a base read afterwards would keep the stretched width
  // and the column could not shrink with the window.
  FStretchBase[table] = view->columnWidth(kStretched[table]);
  FFitting = false;
  Stretch(view);
}

void THistoryViewer::Stretch(QTableView* view) {
  const int table = view == PlayersView ? 1 : 0;
  const int stretched = kStretched[table];
  // A base of 0 means FitColumns has not measured this table yet.
  if (FOperatorWidths[table].count(stretched) || FStretchBase[table] <= 0) return;
  int others = 0;
  for (int c = 0; c < view->model()->columnCount(); ++c)
    if (c != stretched && !view->isColumnHidden(c)) others += view->columnWidth(c);
  FFitting = true;
  // With a viewport of 900, other columns of 600 and a base of 200 the column gets 300; with a
  // viewport of 700 it keeps 200.
  view->setColumnWidth(stretched,
                       std::max(FStretchBase[table], view->viewport()->width() - others));
  FFitting = false;
}

bool THistoryViewer::eventFilter(QObject* watched, QEvent* event) {
  const bool header = watched == ActionsView->horizontalHeader()->viewport() ||
                      watched == PlayersView->horizontalHeader()->viewport();
  // Qt delivers the second press of a double click as MouseButtonDblClick, so a drag begun with it
  // counts too.
  if (header &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
    FOperatorResizing = true;
  if (header && event->type() == QEvent::MouseButtonRelease) FOperatorResizing = false;
  if (event->type() == QEvent::Resize) {
    if (watched == ActionsView->viewport()) Stretch(ActionsView);
    if (watched == PlayersView->viewport()) Stretch(PlayersView);
  }
  return QWidget::eventFilter(watched, event);
}
