// The player list: rebuilt from every player table while updates are allowed, sorted by
// frags, frozen while the operator works with its popup menu.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <climits>
#include <cmath>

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
  // The selected player is found again by his user number; he may have left.
  const QString selectedId = SelectedUser ? SelectedUser->text(5) : QString();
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
  if (!selectedId.isNull()) {
    for (QTreeWidgetItem* row : rows) {
      if (row->text(5) != selectedId) continue;
      UserListView->setCurrentItem(row);
      row->setSelected(true);
      break;
    }
  }
  if (OnUserListShown) OnUserListShown();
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

// A Frags cell as a signed decimal number; a cell that is none sorts after every number.
long long FragsValue(const QTreeWidgetItem* row) {
  bool ok = false;
  const long long v = row->text(2).trimmed().toLongLong(&ok, 10);
  return ok ? v : LLONG_MIN;
}
}  // namespace

QAbstractItemDelegate* TMainForm::NewUserRowDelegate(QObject* parent) {
  return new TUserRowDelegate(parent);
}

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
