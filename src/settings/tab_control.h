// SPDX-License-Identifier: GPL-3.0-or-later
// TTabControl: a row of tabs over a framed page, as the setup dialog shows its profiles. Tabs
// that do not fit in one row wrap into several rows; the row that holds the current tab sits
// next to the page. Widgets laid out in the control (through a layout set on it) lie on the page.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QStyleOptionTab;

class TTabControl : public QWidget {
  Q_OBJECT

 public:
  explicit TTabControl(QWidget* parent = nullptr);

  // Appends a tab and returns its index; the first tab becomes the current one. The caption
  // is shown as it stands (an "&" is a character, not an access key).
  int addTab(const QString& text);
  void removeTab(int index);
  int count() const { return static_cast<int>(FTabs.size()); }
  QString tabText(int index) const;
  int currentIndex() const { return FCurrent; }
  // Makes the tab current; an index outside the tabs is ignored.
  void setCurrentIndex(int index);
  // Where the tab is drawn, in the control's coordinates; empty outside the tabs.
  QRect tabRect(int index) const;
  // The tab at a point, or -1.
  int tabAt(const QPoint& pos) const;
  int rowCount() const { return static_cast<int>(FRows.size()); }
  // The framed area below the tabs.
  QRect pageRect() const;

 signals:
  // After the current tab changed, by the operator or from code; -1 when the last tab went.
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The size a tab with this caption needs.
  QSize TabSize(const QString& text) const;
  void InitOption(QStyleOptionTab& option, int index) const;
  // Splits the tabs into rows for the current width, places them and moves the page below.
  void Relayout();
  int RowHeight() const;
  int RowOf(int index) const;

  QStringList FTabs;
  int FCurrent = -1;
  std::vector<std::vector<int>> FRows;  // tab indices of each row, in the order of the tabs
  std::vector<QRect> FRects;            // per tab
  int FTabsHeight = 0;
};
