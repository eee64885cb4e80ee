// SPDX-License-Identifier: GPL-3.0-or-later
// The player list's row painter: grid lines, and the selected row in the list's own font and
// text colour on a background that keeps it readable.
#include "console/player_row_delegate.h"

#include <QApplication>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <array>
#include <utility>
#include <vector>

#include "widgets/readable_ink.h"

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

QAbstractItemDelegate* NewPlayerRowDelegate(QObject* parent) {
  return new TUserRowDelegate(parent);
}
