// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/tab_control.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <algorithm>

namespace {
// Tab captions are shown as they stand: the style would take an "&" for an access key.
QString Shown(const QString& text) {
  QString shown = text;
  // "R&D" becomes "R&&D", which the style draws as "R&D".
  return shown.replace('&', "&&");
}
}  // namespace

static void InstallTabControlAccessibility();  // below, with the interface

// The accessibility factory is in place before anything can ask for this control's interface.
// StrongFocus lets both Tab and a click give it the focus, which the arrow keys need. The first
// Relayout gives valid margins and a page while there are still no tabs.
TTabControl::TTabControl(QWidget* parent) : QWidget(parent) {
  InstallTabControlAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  Relayout();
}

// The first tab becomes current by itself, and that emits currentChanged with 0. A caller that
// fills the control must be ready for the signal before addTab returns.
int TTabControl::addTab(const QString& text) {
  FTabs << text;
  const bool first = FCurrent < 0;
  if (first) FCurrent = 0;
  Relayout();
  // Emitted after the layout, so a handler that asks for tabRect or pageRect gets the new
  // geometry.
  if (first) emit currentChanged(FCurrent);
  return count() - 1;
}

// Keeps the same tab current where it can. With tabs A, B, C and C current (2), removing A makes
// the index 1, still C. Removing B while it is current leaves the index at 1, which is now C.
// Removing the last tab while current steps back by one.
void TTabControl::removeTab(int index) {
  if (index < 0 || index >= count()) return;
  FTabs.removeAt(index);
  const int old = FCurrent;
  if (FTabs.isEmpty())
    FCurrent = -1;
  else if (index < FCurrent || FCurrent >= count())
    --FCurrent;
  Relayout();
  // The second test covers a removed current tab whose successor slid into its index: the number
  // is the same but the tab is another. Removing a tab behind the current one emits nothing.
  if (FCurrent != old || index == old) emit currentChanged(FCurrent);
}

// value() gives an empty string for an index out of range.
QString TTabControl::tabText(int index) const { return FTabs.value(index); }

void TTabControl::setCurrentIndex(int index) {
  // Choosing the current tab again emits nothing, and a bad index is ignored; the key handling
  // relies on that.
  if (index < 0 || index >= count() || index == FCurrent) return;
  FCurrent = index;
  Relayout();  // the current tab's row moves next to the page
  emit currentChanged(FCurrent);
}

// The rectangles come from the last Relayout; an unknown index gives a null rectangle.
QRect TTabControl::tabRect(int index) const {
  return index >= 0 && index < static_cast<int>(FRects.size()) ? FRects[index] : QRect();
}

int TTabControl::tabAt(const QPoint& pos) const {
  for (int i = 0; i < static_cast<int>(FRects.size()); ++i)
    if (FRects[i].contains(pos)) return i;
  return -1;
}

// The page starts slightly above the bottom of the tabs, by the style's overlap, so that the
// current tab can cover its edge. The height does not go below 0 in a control too low for its
// tabs.
QRect TTabControl::pageRect() const {
  const int top = FTabsHeight - style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  return QRect(0, top, width(), std::max(0, height() - top));
}

void TTabControl::InitOption(QStyleOptionTab& option, int index) const {
  option.initFrom(this);
  // initFrom copies the state of the whole control. Left in, focus and mouse-over would show on
  // every tab; focus is put back below for the current one only.
  option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  option.shape = QTabBar::RoundedNorth;
  option.features |= QStyleOptionTab::HasFrame;  // the tabs sit on a framed page
  option.text = Shown(FTabs.value(index));
  option.rect = tabRect(index);
  const int row = RowOf(index);
  if (row < 0) return;
  const std::vector<int>& tabs = FRows[static_cast<std::size_t>(row)];
  const auto at = std::find(tabs.begin(), tabs.end(), index) - tabs.begin();
  const auto last = static_cast<std::ptrdiff_t>(tabs.size()) - 1;
  // The position is counted within the tab's own row, so each row has its own beginning and end.
  option.position = last == 0    ? QStyleOptionTab::OnlyOneTab
                    : at == 0    ? QStyleOptionTab::Beginning
                    : at == last ? QStyleOptionTab::End
                                 : QStyleOptionTab::Middle;
  if (index == FCurrent) {
    option.state |= QStyle::State_Selected;
    if (hasFocus()) option.state |= QStyle::State_HasFocus;
  } else if (row == RowOf(FCurrent)) {
    option.selectedPosition = index + 1 == FCurrent   ? QStyleOptionTab::NextIsSelected
                              : index - 1 == FCurrent ? QStyleOptionTab::PreviousIsSelected
                                                      : QStyleOptionTab::NotAdjacent;
  }
}

// Measures the text as it will be drawn, with "&" doubled and TextShowMnemonic, so "&&" counts as
// one character. The style then adds what it needs around the content.
QSize TTabControl::TabSize(const QString& text) const {
  QStyleOptionTab option;
  option.initFrom(this);
  option.shape = QTabBar::RoundedNorth;
  option.text = Shown(text);
  const int hspace = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
  const int vspace = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
  const QFontMetrics fm = fontMetrics();
  const QSize content(fm.size(Qt::TextShowMnemonic, option.text).width() + hspace,
                      fm.height() + vspace);
  return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, content, this);
}

int TTabControl::RowHeight() const {
  // Measuring "X" gives a height even when there are no tabs, so the strip keeps room for one row.
  int height = TabSize("X").height();
  for (const QString& text : FTabs) height = std::max(height, TabSize(text).height());
  return height;
}

// -1 for an index in no row, which includes -1 itself as the current index of an empty control.
int TTabControl::RowOf(int index) const {
  for (std::size_t r = 0; r < FRows.size(); ++r)
    if (std::find(FRows[r].begin(), FRows[r].end(), index) != FRows[r].end())
      return static_cast<int>(r);
  return -1;
}

// Works out rows, rectangles, strip height and margins from the captions, the width, the font, the
// style and the current tab. It has to run after a change to one of these and before
// currentChanged is emitted, since drawing and hit testing read only its results.
void TTabControl::Relayout() {
  const int available = std::max(1, width());
  const int height = RowHeight();
  std::vector<int> widths;
  for (const QString& text : FTabs) widths.push_back(TabSize(text).width());

  // Rows in the order of the tabs: a tab that does not fit any more begins the next row.
  FRows.clear();
  int used = 0;
  for (int i = 0; i < count(); ++i) {
    // With 250 pixels and tabs of 100, 120 and 90, the first two share a row (220) and the third
    // would reach 310, so it starts another. The second test lets a tab wider than the control
    // have a row to itself.
    if (FRows.empty() || (used + widths[i] > available && !FRows.back().empty())) {
      FRows.emplace_back();
      used = 0;
    }
    FRows.back().push_back(i);
    used += widths[i];
  }

  // Several rows fill the width; the current tab's row is the lowest, the rows after it come
  // first from the top, as a stack of index cards turns.
  const int rows = static_cast<int>(FRows.size());
  // RowOf gives -1 when there are no tabs, hence the 0.
  const int currentRow = std::max(0, RowOf(FCurrent));
  FRects.assign(FTabs.size(), QRect());
  for (int r = 0; r < rows; ++r) {
    const std::vector<int>& tabs = FRows[static_cast<std::size_t>(r)];
    int natural = 0;
    for (int i : tabs) natural += widths[i];
    // A single row keeps its natural widths. A row with one tab too wide for the control has no
    // extra and runs past the edge.
    const int extra = rows > 1 ? std::max(0, available - natural) : 0;
    const int n = static_cast<int>(tabs.size());
    // With 3 rows and the current tab in row 1, row 2 gets place 0 at the top, row 0 place 1 and
    // row 1 place 2, next to the page. Adding rows keeps the left side of % from being negative.
    const int y = ((r - currentRow - 1 + rows) % rows) * height;
    int x = 0;
    for (int k = 0; k < n; ++k) {
      // Shares the extra pixels without losing any to rounding: 10 over 3 tabs gives 3, 3 and 4,
      // so the row ends exactly at the right edge.
      const int w = widths[tabs[k]] + extra * (k + 1) / n - extra * k / n;
      FRects[tabs[k]] = QRect(x, y, w, height);
      x += w;
    }
  }
  FTabsHeight = std::max(1, rows) * height;

  // What is laid out in the control lies on the page.
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 2;
  const QMargins margins(frame, pageRect().top() + frame, frame, frame);
  // Set only when they differ, so an ordinary resize does not ask the layout for new geometry each
  // time.
  if (contentsMargins() != margins) {
    setContentsMargins(margins);
    updateGeometry();
  }
  update();
}

void TTabControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.rect = pageRect();
  frame.shape = QTabBar::RoundedNorth;
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  frame.tabBarRect = QRect(0, 0, width(), FTabsHeight);
  frame.tabBarSize = frame.tabBarRect.size();
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);

  // From the top row down, the current tab last: it covers the page's edge below it.
  std::vector<int> order;
  // The current tab is left out here and added at the end, so it is drawn over its neighbours.
  for (int i = 0; i < count(); ++i)
    if (i != FCurrent) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [this](int a, int b) { return FRects[a].y() < FRects[b].y(); });
  if (FCurrent >= 0) order.push_back(FCurrent);
  // A style may paint a tab beyond its rectangle (the page's edge hides that in a tab bar of
  // its own): each tab is clipped to its row, the current one may cover the page's edge.
  const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  for (int i : order) {
    QStyleOptionTab option;
    InitOption(option, i);
    const QRect& r = FRects[static_cast<std::size_t>(i)];
    // Each pass replaces the clip of the one before. Only the current tab gets the extra overlap
    // at the bottom.
    painter.setClipRect(QRect(0, r.top(), width(), r.height() + (i == FCurrent ? overlap : 0)));
    style()->drawControl(QStyle::CE_TabBarTab, &option, &painter, this);
  }
  // The style's focus tint is too faint to see: a frame in the highlight colour inside the
  // current tab marks the focus.
  if (hasFocus() && FCurrent >= 0) {
    // The clip of the last tab drawn is still set and would apply to the focus frame.
    painter.setClipping(false);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(FRects[std::size_t(FCurrent)]).adjusted(3, 3, -3, -3));
  }
}

void TTabControl::mousePressEvent(QMouseEvent* event) {
  // Other buttons count as a miss, like a click beside the tabs, and go to the base class.
  const int index = event->button() == Qt::LeftButton ? tabAt(event->position().toPoint()) : -1;
  if (index < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  setCurrentIndex(index);
  event->accept();
}

void TTabControl::keyPressEvent(QKeyEvent* event) {
  // The arrow keys step in the order of the tabs, whatever row they are drawn in, so Up and Down
  // do the same as Left and Right.
  int index = -1;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      index = FCurrent - 1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      index = FCurrent + 1;
      break;
    case Qt::Key_Home:
      index = 0;
      break;
    case Qt::Key_End:
      index = count() - 1;
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  // No wrapping at the ends: Left on the first tab gives -1 and Right on the last gives count(),
  // and setCurrentIndex ignores both. The key is still accepted, so it does not travel on to the
  // parent.
  setCurrentIndex(index);
  event->accept();
}

void TTabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width decides which tabs share a row, so the strip may become higher or lower here.
  Relayout();
}

void TTabControl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Both change the measured tab sizes, which Relayout otherwise would not learn of.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Relayout();
}

void TTabControl::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus frame is drawn in paintEvent, so a change of focus needs a repaint.
  update();
}

void TTabControl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// ---- the control as a screen reader reads it: a page tab list whose children are its tabs,
// each with its caption, selected while current, and pressed to become current ----

namespace {

class TTabListAccessible;

// One tab as an accessible object. It stores only the list and its index and asks the control for
// everything else, so caption and state are current at each call.
class TTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TTabAccessible(TTabListAccessible* list, int index) : FList(list), FIndex(index) {}

  // The action interface is a second base class at another address, so the cast must be
  // static_cast and not a reinterpretation of the pointer.
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
  }
  bool isValid() const override;
  // A tab is no QObject of its own; it is drawn by the control.
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? Tabs()->tabText(FIndex) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::State state() const override {
    QAccessible::State s;
    s.selectable = true;
    s.focusable = true;
    s.selected = Tabs()->currentIndex() == FIndex;
    // The keyboard focus belongs to the control as a whole, so only the current tab can report it.
    s.focused = s.selected && Tabs()->hasFocus();
    s.invisible = !Tabs()->isVisible();
    return s;
  }
  QRect rect() const override {
    const QRect r = Tabs()->tabRect(FIndex);
    // Screen readers work in screen coordinates, while tabRect is relative to the control.
    return QRect(Tabs()->mapToGlobal(r.topLeft()), r.size());
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // Pressing takes the same way as a mouse click, including the currentChanged signal.
    if (name == pressAction()) Tabs()->setCurrentIndex(FIndex);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Defined further down, because it needs the complete TTabListAccessible.
  TTabControl* Tabs() const;
  TTabListAccessible* FList;
  int FIndex;
};

class TTabListAccessible : public QAccessibleWidget {
 public:
  explicit TTabListAccessible(TTabControl* tabs)
      : QAccessibleWidget(tabs, QAccessible::PageTabList) {}
  // The tab objects hold a plain pointer to this list, so they have to go before it does.
  ~TTabListAccessible() override { Drop(); }

  TTabControl* Tabs() const { return static_cast<TTabControl*>(widget()); }

  // The tabs first, then what lies on the page.
  int childCount() const override { return Tabs()->count() + QAccessibleWidget::childCount(); }
  // Indexes below the number of tabs are tabs; the rest are the page's widgets, shifted by that
  // number. With 3 tabs, child 3 is the base class's child 0.
  QAccessibleInterface* child(int index) const override {
    const int tabs = Tabs()->count();
    if (index < 0) return nullptr;
    if (index >= tabs) return QAccessibleWidget::child(index - tabs);
    // The tab objects are made on first request and again whenever the number of tabs has changed.
    // That deletes the earlier ones, so a pointer from before is no longer valid. A changed
    // caption needs no rebuild.
    if (int(FTabs.size()) != tabs) {
      Drop();
      for (int i = 0; i < tabs; ++i) {
        FTabs.push_back(new TTabAccessible(const_cast<TTabListAccessible*>(this), i));
        // Registering hands the object to Qt's accessibility cache, which owns it from then on.
        // Drop must therefore delete it through the cache and not with delete.
        QAccessible::registerAccessibleInterface(FTabs.back());
      }
    }
    return FTabs[std::size_t(index)];
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < FTabs.size(); ++i)
      if (FTabs[i] == child) return int(i);
    // Adds the number of tabs back, the reverse of child(). The -1 for an unknown child has to be
    // kept apart, or with 3 tabs it would turn into 2, a real tab.
    const int page = QAccessibleWidget::indexOfChild(child);
    return page < 0 ? -1 : page + Tabs()->count();
  }

 private:
  void Drop() const {
    for (TTabAccessible* tab : FTabs)
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(tab));
    FTabs.clear();
  }
  // Mutable because child() is const in Qt's interface but fills this cache.
  mutable std::vector<TTabAccessible*> FTabs;
};

// An object for a tab that has since been removed reports itself invalid once its index is past
// the end.
bool TTabAccessible::isValid() const { return FList->isValid() && FIndex < FList->Tabs()->count(); }
QAccessibleInterface* TTabAccessible::parent() const { return FList; }
TTabControl* TTabAccessible::Tabs() const { return FList->Tabs(); }

QAccessibleInterface* Factory(const QString& key, QObject* object) {
  // Qt calls the factory with class names of the object that needs an interface; nullptr leaves
  // other classes to the other factories.
  if (key == QLatin1String("TTabControl"))
    return new TTabListAccessible(static_cast<TTabControl*>(object));
  return nullptr;
}

}  // namespace

// Gives the control its accessible interface; each control calls it when made.
static void InstallTabControlAccessibility() {
  // A static local is initialised only once, so the factory is installed with the first control
  // and later ones skip it. The comma expression is there to give the void call a value.
  static const bool installed = (QAccessible::installFactory(Factory), true);
  (void)installed;
}
