// SPDX-License-Identifier: GPL-3.0-or-later
// The player list: it follows every player table in place while updates are allowed, sorted
// by frags, frozen while the operator works with its popup menu, and says so while it stays
// frozen.
#include "console/player_list.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "console/player_model.h"
#include "console/player_row_delegate.h"
#include "core/app_error.h"

TPlayerList::TPlayerList(const QFont& designFont, QWidget* parent)
    : QWidget(parent), FDesignFont(designFont) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(2);
  // An info bar in the tooltip's colours, hidden until the list is left frozen.
  ListPausedLabel =
      new QLabel("Player list paused: Refresh List (Ctrl+S in the list) resumes it", this);
  ListPausedLabel->setObjectName("ListPausedLabel");
  ListPausedLabel->setTextFormat(Qt::PlainText);
  ListPausedLabel->setWordWrap(true);  // the window may be narrower than the text
  ListPausedLabel->setFrameShape(QFrame::StyledPanel);
  ListPausedLabel->setMargin(2);
  ListPausedLabel->setAutoFillBackground(true);
  ListPausedLabel->setBackgroundRole(QPalette::ToolTipBase);
  ListPausedLabel->setForegroundRole(QPalette::ToolTipText);
  ListPausedLabel->hide();
  box->addWidget(ListPausedLabel);

  FModel = new TPlayerModel(this);
  UserListView = new QTreeView(this);
  UserListView->setObjectName("UserListView");
  UserListView->setAccessibleName("Players");
  UserListView->setRootIsDecorated(false);
  UserListView->setItemsExpandable(false);
  UserListView->setUniformRowHeights(true);
  UserListView->setSelectionMode(QAbstractItemView::SingleSelection);
  UserListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UserListView->setAllColumnsShowFocus(true);
  UserListView->setSortingEnabled(false);
  UserListView->setModel(FModel);
  // Grid lines between the cells and a selected row that stays readable.
  UserListView->setItemDelegate(NewPlayerRowDelegate(UserListView));
  UserListView->setToolTip("click user with right Mousebutton to \"kick/Ban/Lookup Name\"");
  UserListView->header()->setStretchLastSection(false);
  UserListView->header()->setSectionsMovable(false);
  UserListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  UserListView->setContextMenuPolicy(Qt::CustomContextMenu);
  UserListView->installEventFilter(this);
  UserListView->viewport()->installEventFilter(this);
  connect(UserListView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { RunGuarded([this, pos] { UserListViewContextMenu(pos); }); });
  connect(UserListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    RunGuarded([this] {
      for (const QModelIndex& row : UserListView->selectionModel()->selectedRows())
        UserListViewSelectItem(row);
    });
  });
  box->addWidget(UserListView);

  ListBoxPM = new QMenu(this);
  ListBoxPM->setObjectName("ListBoxPM");
  connect(ListBoxPM, &QMenu::aboutToShow, this, [this] { ListBoxPMPopup(); });
  // Closed without a choice, or with one that leaves the list frozen: the bar says so, once
  // the popup is out of the way (it is still visible while it is about to hide).
  connect(ListBoxPM, &QMenu::aboutToHide, this,
          [this] { QTimer::singleShot(0, this, [this] { ShowListPaused(); }); });
}

const std::vector<std::pair<const char*, int>>& TPlayerList::Columns() {
  return TPlayerModel::Columns();
}

QMenu* TPlayerList::BuildPopup(const TPopupActions& actions) {
  ListBoxPM->addAction(actions.KickBan);
  ListBoxPM->addAction(actions.Lookup);
  ListBoxPM->addSeparator();
  ListBoxPM->addAction(actions.Refresh);
  ListBoxPM->addSeparator();
  QMenu* macros = ListBoxPM->addMenu("&Macros");
  macros->setObjectName("Macros2");
  BuildCopyMenu();
  ListBoxPM->addSeparator();
  ListBoxPM->addAction(actions.PlayerHistory);
  return macros;
}

bool TPlayerList::SetTable(const TUserInfos& table) {
  ShowListPaused();
  if (!UpdateUserList) return false;
  const std::optional<TUserInfo> selected = SelectedPlayer();
  const int rows = static_cast<int>(table.size());
  // Rows about to go: the current row must not pass its selection to a neighbour, as the
  // view would do.
  if (const QModelIndex current = UserListView->currentIndex();
      current.isValid() && current.row() >= rows)
    UserListView->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  for (const QModelIndex& row : UserListView->selectionModel()->selectedRows()) {
    if (row.row() < rows) continue;
    UserListView->clearSelection();
    break;
  }
  if (!FModel->SetTable(table) || !selected) return true;
  // The selection follows the selected player, found by his whole identity; it is gone with
  // him, and when his identity fits more than one row it is gone too, for an action must not
  // reach a player the operator did not choose.
  const int found = FModel->RowOf(*selected);
  if (found < 0) {
    UserListView->selectionModel()->clear();
    SelectedUser = QPersistentModelIndex();
    return true;
  }
  const QModelIndex row = FModel->index(found, 0);
  if (row != SelectedUser || !UserListView->selectionModel()->isRowSelected(found))
    UserListView->selectionModel()->setCurrentIndex(
        row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  SelectedUser = row;
  return true;
}

void TPlayerList::Clear() {
  FModel->Clear();
  SelectedUser = QPersistentModelIndex();
  // An empty list shows nothing that could be out of date.
  ListPausedLabel->hide();
}

void TPlayerList::Resume() {
  UpdateUserList = true;
  ShowListPaused();
}

std::optional<TUserInfo> TPlayerList::SelectedPlayer() const {
  if (!SelectedUser.isValid()) return std::nullopt;
  return FModel->Player(SelectedUser);
}

std::optional<TUserInfo> TPlayerList::HighlightedPlayer() const {
  const QModelIndexList rows = UserListView->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return FModel->Player(rows.first());
}

void TPlayerList::ShowListPaused() {
  // While the popup is open the operator is choosing: the bar coming or going would move
  // the rows under it. It is put right when the popup closes.
  if (ListBoxPM->isVisible()) return;
  const bool paused = !UpdateUserList && FConnected && FConnected();
  if (ListPausedLabel->isHidden() == paused) ListPausedLabel->setHidden(!paused);
}

void TPlayerList::UserListViewSelectItem(const QModelIndex& row) { SelectedUser = row; }

void TPlayerList::ListBoxPMPopup() { UpdateUserList = false; }

void TPlayerList::UserListViewContextMenu(const QPoint& pos) {
  // The row under the pointer becomes the selected row before the popup opens.
  if (const QModelIndex at = UserListView->indexAt(pos); at.isValid())
    UserListView->selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (ListBoxPM->isEnabled()) ListBoxPM->exec(UserListView->viewport()->mapToGlobal(pos));
}

std::vector<int> TPlayerList::UserColumnWidths() const {
  // The design's widths fit the design's font; a wider font widens every column by as much
  // as its characters are wider.
  const double design = QFontMetricsF(FDesignFont).averageCharWidth();
  const double now = QFontMetricsF(UserListView->font()).averageCharWidth();
  const double grow = design > 0 ? std::max(1.0, now / design) : 1.0;
  std::vector<int> widths;
  for (const auto& c : Columns()) widths.push_back(int(std::lround(c.second * grow)));
  return widths;
}

void TPlayerList::LayoutUserColumns() {
  // Every column takes a share of the list's width after its minimum, none narrower than it.
  const std::vector<int> columns = UserColumnWidths();
  int minimum = 0;
  for (int c : columns) minimum += c;
  const int available = UserListView->viewport()->width();
  const int extra = std::max(0, available - minimum);
  int given = 0;
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    int w = columns[i] + extra * columns[i] / minimum;
    if (i + 1 == static_cast<int>(columns.size())) w = std::max(columns[i], available - given);
    UserListView->header()->resizeSection(i, w);
    given += w;
  }
}

bool TPlayerList::eventFilter(QObject* watched, QEvent* event) {
  // The columns share the list's width, and grow with its font.
  if ((watched == UserListView->viewport() && event->type() == QEvent::Resize) ||
      (watched == UserListView && event->type() == QEvent::FontChange))
    LayoutUserColumns();
  return QWidget::eventFilter(watched, event);
}
