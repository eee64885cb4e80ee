// SPDX-License-Identifier: GPL-3.0-or-later
// TColorCombo: the drop-down list of colour identifiers ("clBlack" ... "clNone") that the
// setup dialog offers for the LCD colours and the alerts dialog for its rows, each entry
// drawn as a swatch and its identifier.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <array>
#include <cstdint>

struct TColorIdent {
  const char* Name;
  std::int32_t Value;  // 0x00BBGGRR, or TColorNone
};

// The 19 entries in list order; silver and gray come twice.
const std::array<TColorIdent, 19>& ColorComboItems();

// Draws one entry: a swatch framed in black, inset 3 pixels from the entry's top, bottom and
// left edge and 14 pixels wide, then the identifier 20 pixels from the left. Entries are 16
// pixels high.
class TColorItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kItemHeight = 16;
  static constexpr int kSwatchInset = 3;
  static constexpr int kSwatchWidth = 14;
  static constexpr int kTextLeft = 20;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The swatch and identifier of one entry inside rect, in the given text colour.
  static void DrawEntry(QPainter* painter, const QRect& rect, std::int32_t value,
                        const QString& name, const QColor& textColor);
};

class TColorCombo : public QComboBox {
  Q_OBJECT

 public:
  // The setup dialog's lists keep all 19 entries (silver and gray twice, where the LCD
  // colours have always been chosen); a list of its own, as the alerts dialog's, names each
  // colour once, in the same order.
  enum class TEntries { AllNineteen, EachColourOnce };
  explicit TColorCombo(QWidget* parent = nullptr, TEntries entries = TEntries::AllNineteen);

  // Selects the last entry whose value is c, or no entry (index -1) when none has it.
  void SetSelectedColor(std::int32_t c);
  // The selected entry's value, or 0 (black) when no entry is selected.
  std::int32_t SelectedColor() const;

  // The value of entry index; 0 outside the list.
  std::int32_t ItemColor(int index) const;

  // The operator's pick is reported by QComboBox::activated(int).

 protected:
  // The closed list shows the selected entry the way the open list draws it.
  void paintEvent(QPaintEvent* event) override;
};
