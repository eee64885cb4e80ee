// The player list: it follows every player table in place while updates are allowed, sorted
// by frags, frozen while the operator works with its popup menu.
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "console/main_form.h"
#include "widgets/lcd_label.h"

const std::vector<std::pair<const char*, int>>& TMainForm::UserColumns() {
  static const std::vector<std::pair<const char*, int>> columns = {
      {"Username", 130},   {"Ping", 45},  {"Frags", 50},  {"Time", 60},
      {"IP Address", 120}, {"U.Nr.", 45}, {"WON ID", 84},
  };
  return columns;
}

namespace {
// A Frags cell as a signed decimal number; a cell that is none sorts after every number.
long long FragsValue(const QString& cell) {
  bool ok = false;
  const long long v = cell.trimmed().toLongLong(&ok, 10);
  return ok ? v : LLONG_MIN;
}

constexpr std::array<std::string TUserInfo::*, 7> kCellFields{
    &TUserInfo::UserName, &TUserInfo::Ping,   &TUserInfo::Frags, &TUserInfo::UserTime,
    &TUserInfo::UserIp,   &TUserInfo::UserId, &TUserInfo::WonId};

// One row of the player list: beside its cells, the texts they show and what the order needs,
// so that a new player table is compared with the row without reading its cells back.
class TUserRow : public QTreeWidgetItem {
 public:
  TUserRow() : QTreeWidgetItem(UserType) {}

  // Sets the cells whose text differs; the others are not touched (nor repainted).
  void Show(const TUserInfo& info) {
    for (int c = 0; c < static_cast<int>(kCellFields.size()); ++c) {
      const std::string& text = info.*kCellFields[c];
      std::string& shown = Shown.*kCellFields[c];
      if (shown == text) continue;
      shown = text;
      const QString cell = QString::fromLatin1(text);
      if (c == 2) Frags = FragsValue(cell);
      setText(c, cell);
    }
  }

  // The order of CompareFrags; equal frags keep the order of the player table.
  bool operator<(const QTreeWidgetItem& other) const override {
    const auto& o = static_cast<const TUserRow&>(other);
    if (Frags != o.Frags) return Frags > o.Frags;
    return TableIndex < o.TableIndex;
  }

  TUserInfo Shown;
  long long Frags = LLONG_MIN;
  int TableIndex = 0;
};
}  // namespace

void TMainForm::RebuildUserList(const TServer& Server) {
  if (!UpdateUserList) return;
  LCDConn->SetCaption(FormatTwoCells(Server.UserCount));
  static const TUserInfos noPlayers;
  const TUserInfos& table = Server.UserCount > 0 ? Server.Users : noPlayers;
  // The very table shown last needs nothing: the common case of a quiet server.
  if (!table.SameTable(FShownUsers) ||
      UserListView->topLevelItemCount() != static_cast<int>(table.size()))
    UpdateUserRows(table.Rows());
  FShownUsers = table;
  if (Server.UserCount > 0 && OnUserListShown) OnUserListShown();
}

// The list follows the table in place: a player keeps his row, found by his user number, and
// with it his selection; rows of players who left go, rows of new ones come, and only cells
// whose text changed are set. The result equals a list built from nothing.
void TMainForm::UpdateUserRows(const std::vector<TUserInfo>& users) {
  const int count = UserListView->topLevelItemCount();
  std::unordered_multimap<std::string_view, TUserRow*> byId;
  byId.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* item = UserListView->topLevelItem(i);
    if (item->type() != QTreeWidgetItem::UserType) {  // not one of ours: start afresh
      UserListView->clear();
      SelectedUser = nullptr;
      byId.clear();
      break;
    }
    auto* row = static_cast<TUserRow*>(item);
    byId.emplace(row->Shown.UserId, row);
  }
  QList<QTreeWidgetItem*> added;
  for (std::size_t i = 0; i < users.size(); ++i) {
    TUserRow* row = nullptr;
    if (const auto at = byId.find(users[i].UserId); at != byId.end()) {
      row = at->second;
      byId.erase(at);
    } else {
      row = new TUserRow;
      added << row;
    }
    row->Show(users[i]);
    row->TableIndex = static_cast<int>(i);
  }
  for (const auto& [id, row] : byId) {
    // A player who left takes his selection with him: it must not pass to a neighbour, as
    // the view would do with the current row.
    if (row == UserListView->currentItem())
      UserListView->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    if (row->isSelected()) UserListView->clearSelection();
    if (SelectedUser == row) SelectedUser = nullptr;
    delete row;
  }
  if (!added.isEmpty()) UserListView->addTopLevelItems(added);
  // Sorted again only when some row stands out of order.
  const int rows = UserListView->topLevelItemCount();
  for (int i = 1; i < rows; ++i) {
    if (*UserListView->topLevelItem(i) < *UserListView->topLevelItem(i - 1)) {
      UserListView->sortItems(2, Qt::AscendingOrder);
      break;
    }
  }
}

void TMainForm::ClearUserList() {
  UserListView->clear();
  SelectedUser = nullptr;
  FShownUsers.clear();
}

namespace {
// WCAG contrast ratio of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * share),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * share),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// The background of the selected row: a tint of the style's highlight that the text colour
// stands out on; the style's own highlighted text colour may be anything against it.
QColor SelectionBackground(const QColor& text, const QColor& base, const QColor& highlight) {
  const QColor candidates[] = {Mix(base, highlight, 0.3), Mix(base, highlight, 0.55), highlight,
                               Mix(base, Qt::black, 0.25), Mix(base, Qt::white, 0.6)};
  QColor best = candidates[0];
  for (const QColor& c : candidates) {
    if (Contrast(text, c) >= 4.5) return c;
    if (Contrast(text, c) > Contrast(text, best)) best = c;
  }
  return best;
}

class TUserRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // A selected row keeps the list's text colour, in every state of the window.
    QPalette& p = option->palette;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      const QColor text = p.color(g, QPalette::Text);
      p.setColor(g, QPalette::HighlightedText, text);
      p.setColor(
          g, QPalette::Highlight,
          SelectionBackground(text, p.color(g, QPalette::Base), p.color(g, QPalette::Highlight)));
    }
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    // Grid lines at the right and the bottom of every cell.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    const QRect r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Room for the grid lines.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(1, 1);
  }
};

}  // namespace

QAbstractItemDelegate* TMainForm::NewUserRowDelegate(QObject* parent) {
  return new TUserRowDelegate(parent);
}

int TMainForm::CompareFrags(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
  const long long fa = FragsValue(a->text(2));
  const long long fb = FragsValue(b->text(2));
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
