// SPDX-License-Identifier: GPL-3.0-or-later
// The player list: it follows every player table in place while updates are allowed, sorted
// by frags, frozen while the operator works with its popup menu, and says so while it stays
// frozen.
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "console/main_form.h"
#include "console/status_panel.h"
#include "widgets/readable_ink.h"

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

// One row of the player list, with the texts its cells show, so that a new player table is
// compared with the row without reading its cells back.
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
      setText(c, QString::fromLatin1(text));
    }
  }

  // The player as the last table gave him: what every action on the row acts on.
  TUserInfo Shown;
};

// Whether two rows are the same player: his user number, WON ID, name and address all agree.
// Ping, frags and time change from table to table. A user number alone does not tell: the
// daemon may send none (every such player would then be the same), or one twice.
bool SamePlayer(const TUserInfo& a, const TUserInfo& b) {
  return a.UserId == b.UserId && a.WonId == b.WonId && a.UserName == b.UserName &&
         a.UserIp == b.UserIp;
}
}  // namespace

void TMainForm::RebuildUserList(const TServer& Server) {
  ShowListPaused();
  if (!UpdateUserList) return;
  StatusPanel->ShowPlayerCount(Server.UserCount);
  static const TUserInfos noPlayers;
  const TUserInfos& table = Server.UserCount > 0 ? Server.Users : noPlayers;
  // The very table shown last needs nothing: the common case of a quiet server.
  if (!table.SameTable(FShownUsers) ||
      UserListView->topLevelItemCount() != static_cast<int>(table.size()))
    UpdateUserRows(table.Rows());
  FShownUsers = table;
  if (Server.UserCount > 0 && OnUserListShown) OnUserListShown();
}

// The list follows the table in place. Its rows are places in the frags order: each shows the
// player that the order puts there, and only cells whose text changed are set, so that a
// player moving up or down repaints the rows he passed and nothing else. Rows are added or
// removed at the end as players come and go. The selection follows the selected player,
// found by his whole identity; it is gone with him, and when his identity fits more than one
// row it is gone too, for an action must not reach a player the operator did not choose.
// The result equals a list built from nothing.
void TMainForm::UpdateUserRows(const std::vector<TUserInfo>& users) {
  int count = UserListView->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    if (UserListView->topLevelItem(i)->type() != QTreeWidgetItem::UserType) {
      ClearUserList();  // rows not of this list: start afresh
      count = 0;
      break;
    }
  }
  std::optional<TUserInfo> selected;
  if (SelectedUser) selected = RowUser(SelectedUser);

  // Highest frags first; equal frags in the order of the table.
  std::vector<std::pair<long long, std::size_t>> order;
  order.reserve(users.size());
  for (std::size_t i = 0; i < users.size(); ++i)
    order.emplace_back(FragsValue(QString::fromLatin1(users[i].Frags)), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

  const int rows = static_cast<int>(users.size());
  for (int i = 0; i < std::min(count, rows); ++i)
    static_cast<TUserRow*>(UserListView->topLevelItem(i))->Show(users[order[i].second]);
  if (rows > count) {
    QList<QTreeWidgetItem*> added;
    for (int i = count; i < rows; ++i) {
      auto* row = new TUserRow;
      row->Show(users[order[i].second]);
      added << row;
    }
    UserListView->addTopLevelItems(added);
  }
  for (int i = count - 1; i >= rows; --i) {
    QTreeWidgetItem* row = UserListView->topLevelItem(i);
    // The current row must not pass its selection to a neighbour, as the view would do.
    if (row == UserListView->currentItem())
      UserListView->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    if (row->isSelected()) UserListView->clearSelection();
    if (SelectedUser == row) SelectedUser = nullptr;
    delete row;
  }

  if (!selected) return;
  TUserRow* found = nullptr;
  int matches = 0;
  for (int i = 0; i < rows; ++i) {
    auto* row = static_cast<TUserRow*>(UserListView->topLevelItem(i));
    if (!SamePlayer(row->Shown, *selected)) continue;
    found = row;
    ++matches;
  }
  if (matches == 1) {
    if (found != SelectedUser || !found->isSelected()) {
      UserListView->setCurrentItem(found);
      found->setSelected(true);
    }
    SelectedUser = found;
    return;
  }
  // He has left, or cannot be told from another player.
  UserListView->selectionModel()->clear();
  SelectedUser = nullptr;
}

void TMainForm::ClearUserList() {
  UserListView->clear();
  SelectedUser = nullptr;
  FShownUsers.clear();
  // An empty list shows nothing that could be out of date.
  ListPausedLabel->hide();
}

TUserInfo TMainForm::RowUser(const QTreeWidgetItem* row) {
  const auto* user = dynamic_cast<const TUserRow*>(row);
  return user ? user->Shown : TUserInfo{};
}

std::optional<TUserInfo> TMainForm::SelectedPlayer() const {
  if (!SelectedUser) return std::nullopt;
  return RowUser(SelectedUser);
}

void TMainForm::ResumeUserList() {
  UpdateUserList = true;
  ShowListPaused();
}

void TMainForm::ShowListPaused() {
  // While the popup is open the operator is choosing: the bar coming or going would move
  // the rows under it. It is put right when the popup closes.
  if (ListBoxPM && ListBoxPM->isVisible()) return;
  const bool paused = !UpdateUserList && Hlds && Hlds->Connected();
  if (ListPausedLabel->isHidden() == paused) ListPausedLabel->setHidden(!paused);
}

namespace {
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
    if (ContrastRatio(text, c) >= kReadableContrast) return c;
    if (ContrastRatio(text, c) > ContrastRatio(text, best)) best = c;
  }
  return best;
}

// Whether any part of rect (in the painter's coordinates) lies in the region that the paint
// being done covers. Painting without such a region (into a picture or an image of the
// list) covers everything.
bool Exposed(const QPainter* painter, const QRect& rect) {
  const QPaintEngine* engine = painter->paintEngine();
  if (!engine) return true;
  const QRegion region = engine->systemClip();
  return region.isEmpty() || region.intersects(painter->deviceTransform().mapRect(rect));
}

// Whether the style's item background, given a cell without text, would leave the cell as
// it is. The two built-in styles draw such a cell's background only where it is selected,
// has the focus, has a brush of its own, a check box or an icon; the list's cells have none
// of the last three. Any other style is asked.
bool StyleDrawsNothing(const QStyle* style, const QStyleOptionViewItem& opt) {
  const char* name = style->metaObject()->className();
  if (qstrcmp(name, "QFusionStyle") != 0 && qstrcmp(name, "QWindowsStyle") != 0) return false;
  return opt.text.isEmpty() && !(opt.state & (QStyle::State_Selected | QStyle::State_HasFocus)) &&
         opt.backgroundBrush.style() == Qt::NoBrush &&
         !(opt.features &
           (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration));
}

// Paints the list's cells. Their texts are laid out once and kept, so that a repaint of rows
// whose texts did not change costs no text shaping.
class TUserRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected)) return;
    // A selected row keeps the list's text colour, in every state of the window.
    QPalette& p = option->palette;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
      const QColor text = p.color(g, QPalette::Text);
      p.setColor(g, QPalette::HighlightedText, text);
      p.setColor(g, QPalette::Highlight,
                 Selection(text, p.color(g, QPalette::Base), p.color(g, QPalette::Highlight)));
    }
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The list paints whole rows, even where one cell of a row changed; a cell outside the
    // region being painted would leave no pixel behind, so it costs nothing.
    if (!Exposed(painter, option.rect)) return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as the style draws them; the text on top.
    if (!StyleDrawsNothing(style, opt))
      style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->save();
    if (!text.isEmpty()) {
      const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
      const QRect box = opt.rect.adjusted(margin, 0, -margin, 0);
      const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                         : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                              : QPalette::Inactive;
      const bool selected = opt.state & QStyle::State_Selected;
      painter->setPen(
          opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
      painter->setFont(opt.font);
      painter->setClipRect(box, Qt::IntersectClip);
      const int y = box.top() + (box.height() - opt.fontMetrics.height()) / 2;
      painter->drawStaticText(QPointF(box.left(), y), Shaped(text, box.width(), opt));
    }
    // Grid lines at the right and the bottom of every cell. Without scaling, turning or
    // smoothing, a line one pixel wide is a rectangle of pixels, which is filled much faster
    // than a line is drawn.
    painter->setClipping(false);
    const QColor grid = option.palette.color(QPalette::Mid);
    const QRect r = option.rect;
    if (painter->deviceTransform().type() <= QTransform::TxTranslate &&
        !painter->testRenderHint(QPainter::Antialiasing)) {
      painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), grid);
      painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), grid);
    } else {
      painter->setPen(grid);
      painter->drawLine(r.topRight(), r.bottomRight());
      painter->drawLine(r.bottomLeft(), r.bottomRight());
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The list measures every cell of its first row whenever one of them changes, as most
    // player tables make them do; the cells hold plain text only, so a size is kept by its
    // text, measured once for the font and the style.
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    if (option.font != FSizeFont || style != FSizeStyle || FSizes.size() > 4096) {
      FSizes.clear();
      FSizeFont = option.font;
      FSizeStyle = style;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    auto at = FSizes.find(text);
    // Room for the grid lines.
    if (at == FSizes.end())
      at = FSizes.insert(text, QStyledItemDelegate::sizeHint(option, index) + QSize(1, 1));
    return *at;
  }

 private:
  // The text laid out for a cell of the given width, cut with an ellipsis where it does not
  // fit, as the list does.
  const QStaticText& Shaped(const QString& text, int width, const QStyleOptionViewItem& opt) const {
    if (opt.font != FFont || FShaped.size() > 4096) {
      FShaped.clear();
      FFont = opt.font;
    }
    const auto key = std::make_pair(text, width);
    auto at = FShaped.find(key);
    if (at == FShaped.end()) {
      const QString shown = opt.fontMetrics.horizontalAdvance(text) > width
                                ? opt.fontMetrics.elidedText(text, Qt::ElideRight, width)
                                : text;
      QStaticText laid(shown);
      laid.setTextFormat(Qt::PlainText);
      laid.prepare(QTransform(), opt.font);
      at = FShaped.insert(key, laid);
    }
    return *at;
  }

  // The selection background for a text colour, kept for the colours last asked about.
  QColor Selection(const QColor& text, const QColor& base, const QColor& highlight) const {
    const std::array<QRgb, 3> key{text.rgba(), base.rgba(), highlight.rgba()};
    for (const auto& [k, colour] : FSelections)
      if (k == key) return colour;
    const QColor colour = SelectionBackground(text, base, highlight);
    if (FSelections.size() >= 8) FSelections.clear();
    FSelections.emplace_back(key, colour);
    return colour;
  }

  mutable QHash<std::pair<QString, int>, QStaticText> FShaped;
  mutable QFont FFont;
  mutable QHash<QString, QSize> FSizes;
  mutable QFont FSizeFont;
  mutable const QStyle* FSizeStyle = nullptr;
  mutable std::vector<std::pair<std::array<QRgb, 3>, QColor>> FSelections;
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

std::vector<int> TMainForm::UserColumnWidths() const {
  // The design's widths fit the design's font (the default at 96 pixels per inch); a wider
  // font widens every column by as much as its characters are wider.
  const double design = QFontMetricsF(FontFromSettings(DefaultFont(96))).averageCharWidth();
  const double now = QFontMetricsF(UserListView->font()).averageCharWidth();
  const double grow = design > 0 ? std::max(1.0, now / design) : 1.0;
  std::vector<int> widths;
  for (const auto& c : UserColumns()) widths.push_back(int(std::lround(c.second * grow)));
  return widths;
}

void TMainForm::LayoutUserColumns() {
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
