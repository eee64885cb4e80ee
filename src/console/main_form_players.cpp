// The player list: rebuilt from every player table while updates are allowed, sorted by
// frags, frozen while the operator works with its popup menu.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <algorithm>
#include <climits>

#include "console/main_form.h"
#include "widgets/lcd_label.h"

const std::vector<std::pair<const char*, int>>& TMainForm::UserColumns() {
  static const std::vector<std::pair<const char*, int>> columns = {
      {"Username", 130},   {"Ping", 45},  {"Frags", 50},  {"Time", 60},
      {"IP Address", 120}, {"U.Nr.", 45}, {"WON ID", 84},
  };
  return columns;
}

void TMainForm::RebuildUserList(const TServer& Server) {
  if (!UpdateUserList) return;
  UserListView->clear();
  SelectedUser = nullptr;
  LCDConn->SetCaption(FormatTwoCells(Server.UserCount));
  if (Server.UserCount <= 0) return;
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<int>(Server.Users.size()));
  for (const TUserInfo& u : Server.Users) {
    QStringList cells;
    for (const std::string* s :
         {&u.UserName, &u.Ping, &u.Frags, &u.UserTime, &u.UserIp, &u.UserId, &u.WonId})
      cells << QString::fromLatin1(*s);
    rows << new QTreeWidgetItem(cells);
  }
  std::stable_sort(
      rows.begin(), rows.end(),
      [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return CompareFrags(a, b) < 0; });
  UserListView->addTopLevelItems(rows);
  if (OnUserListShown) OnUserListShown();
}

namespace {
// A Frags cell as a signed decimal number; a cell that is none sorts after every number.
long long FragsValue(const QTreeWidgetItem* row) {
  bool ok = false;
  const long long v = row->text(2).trimmed().toLongLong(&ok, 10);
  return ok ? v : LLONG_MIN;
}
}  // namespace

int TMainForm::CompareFrags(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
  const long long fa = FragsValue(a);
  const long long fb = FragsValue(b);
  if (fa == fb) return 0;
  return fa > fb ? -1 : 1;
}

void TMainForm::UserListViewSelectItem(QTreeWidgetItem* Item, bool Selected) {
  if (Selected) SelectedUser = Item;
}

void TMainForm::ListBoxPMPopup() { UpdateUserList = false; }

void TMainForm::UserListViewContextMenu(const QPoint& pos) {
  // The row under the pointer becomes the selected row before the popup opens.
  if (QTreeWidgetItem* row = UserListView->itemAt(pos)) {
    UserListView->setCurrentItem(row);
    row->setSelected(true);
  }
  if (ListBoxPM->isEnabled()) ListBoxPM->exec(UserListView->viewport()->mapToGlobal(pos));
}

void TMainForm::LayoutUserColumns() {
  // Every column takes a share of the list's width after its minimum, none narrower than it.
  const auto& columns = UserColumns();
  int minimum = 0;
  for (const auto& c : columns) minimum += c.second;
  const int available = UserListView->viewport()->width();
  const int extra = std::max(0, available - minimum);
  int given = 0;
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    int w = columns[i].second + extra * columns[i].second / minimum;
    if (i + 1 == static_cast<int>(columns.size()))
      w = std::max(columns[i].second, available - given);
    UserListView->header()->resizeSection(i, w);
    given += w;
  }
}
