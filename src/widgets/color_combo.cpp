// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/color_combo.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "widgets/tcolor.h"

// Fills a combo box with named colours and draws each as a swatch beside its name, alike in the
// open list and the closed box. The constructor copies this table into the combo's items, the name
// as display text and the value as user data; painting and selection then read the items, not the
// table. DrawEntry is the shared drawing step, called by the delegate's paint for list rows and by
// paintEvent for the closed field.
const std::array<TColorIdent, 19>& ColorComboItems() {
  static const std::array<TColorIdent, 19> items = {{
      {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000},
      {"clOlive", 0x008080},  {"clNavy", 0x800000},    {"clPurple", 0x800080},
      {"clTeal", 0x808000},   {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
      {"clRed", 0x0000FF},    {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
      {"clSilver", 0xC0C0C0}, {"clGray", 0x808080},    {"clWhite", 0xFFFFFF},
      {"clNone", TColorNone},
  }};
  return items;
}

void TColorItemDelegate::DrawEntry(QPainter* painter, const QRect& rect, std::int32_t value,
                                   const QString& name, const QColor& textColor) {
  // In a 16-pixel row the swatch is 10 pixels high and covers columns 3 to 16, which leaves three
  // pixels free before the text at 20.
  const QRect swatch(rect.left() + kSwatchInset, rect.top() + kSwatchInset, kSwatchWidth,
                     rect.height() - 2 * kSwatchInset);
  // The painter belongs to the caller, so the pen and brush set here are put back at the end.
  painter->save();
  const QColor fill = TColorToQColor(value);
  // A value without a valid QColor gets the frame alone, with the row's background showing
  // through.
  if (fill.isValid()) painter->fillRect(swatch, fill);
  painter->setPen(Qt::black);
  painter->setBrush(Qt::NoBrush);
  // drawRect covers width+1 by height+1 pixels with a one-pixel pen: shrink by one.
  painter->drawRect(swatch.adjusted(0, 0, -1, -1));
  painter->setPen(textColor);
  const QRect text(rect.left() + kTextLeft, rect.top(), std::max(0, rect.width() - kTextLeft),
                   rect.height());
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
  painter->restore();
}

void TColorItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;
  painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
  DrawEntry(painter, option.rect, index.data(Qt::UserRole).toInt(),
            index.data(Qt::DisplayRole).toString(),
            selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
}

QSize TColorItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const int textWidth = option.fontMetrics.horizontalAdvance(index.data().toString());
  return QSize(kTextLeft + textWidth + kSwatchInset, kItemHeight);
}

TColorCombo::TColorCombo(QWidget* parent, TEntries entries) : QComboBox(parent) {
  setItemDelegate(new TColorItemDelegate(this));
  for (const TColorIdent& item : ColorComboItems()) {
    const QString name = QString::fromLatin1(item.Name);
    // The second clSilver and clGray find their names already added and are dropped, which leaves
    // 17 entries with the first of each in place.
    if (entries == TEntries::EachColourOnce && findText(name) >= 0) continue;
    addItem(name, int(item.Value));
  }
  // QComboBox selects the first item added to an empty list; this undoes that, so a new combo has
  // no selection.
  setCurrentIndex(-1);
}

void TColorCombo::SetSelectedColor(std::int32_t c) {
  int found = -1;
  // The loop runs on after a match so that the last one wins: 0xC0C0C0 selects entry 15 of the
  // full list, not entry 8.
  for (int i = 0; i < count(); ++i)
    if (ItemColor(i) == c) found = i;
  setCurrentIndex(found);
}

// With no selection the index is -1 and the result 0, the same as for clBlack; only currentIndex()
// tells the two apart.
std::int32_t TColorCombo::SelectedColor() const { return ItemColor(currentIndex()); }

std::int32_t TColorCombo::ItemColor(int index) const {
  if (index < 0 || index >= count()) return 0;
  const QVariant v = itemData(index);
  return v.isValid() ? std::int32_t(v.toInt()) : 0;
}

void TColorCombo::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // DrawEntry paints the name itself further down, so the style is given no text or icon to draw.
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  // Without this return, an empty selection would be drawn as a black swatch, since
  // SelectedColor() gives 0 for it.
  if (currentIndex() < 0) return;
  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  TColorItemDelegate::DrawEntry(&p, field, SelectedColor(), currentText(),
                                palette().color(QPalette::ButtonText));
}
