// SPDX-License-Identifier: GPL-3.0-or-later
// The font of the text log and player list, the window size and the split between list and
// log.
#include "console/window_look.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QSplitter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/app_error.h"
#include "widgets/prompt.h"
#include "widgets/tcolor.h"

namespace {
// The typeface the stored default names is rarely installed: a sans face of about its width
// stands in for it, the desktop's own sans face when none of these is there.
void SubstituteMissingFace(const QString& family) {
  if (QFontDatabase::hasFamily(family) || !QFont::substitutes(family).isEmpty()) return;
  QStringList stand;
  for (const char* face :
       {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Nimbus Sans", "Helvetica", "Arial"})
    if (QFontDatabase::hasFamily(face)) stand << face;
  stand << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  QFont::insertSubstitutions(family, stand);
}
}  // namespace

TWindowLook::TWindowLook(const TParts& parts, QObject* parent)
    : QObject(parent), FParts(parts), FFont(DefaultFont(*parts.Window)) {
  connect(FParts.Splitter, &QSplitter::splitterMoved, this, [this] { EnforceSplitterMin(); });
  FParts.ListPanel->installEventFilter(this);
}

// --- font ---------------------------------------------------------------------------------

TFontSettings TWindowLook::DefaultFont(int ppi) {
  TFontSettings f;
  const int points = f.Size();
  f.ppi = ppi;
  f.SetSize(points);
  return f;
}

TFontSettings TWindowLook::DefaultFont(const QWidget& widget) {
  return DefaultFont(widget.logicalDpiY() > 0 ? widget.logicalDpiY() : 96);
}

QFont TWindowLook::FontFromSettings(const TFontSettings& Font) {
  const QString family = QString::fromLatin1(Font.Name);
  SubstituteMissingFace(family);
  QFont f(family);
  // A negative height is the character height in pixels; a positive one is the height of
  // the whole cell, leading included, so the character height is scaled down to fit it.
  if (Font.Height < 0) {
    f.setPixelSize(-Font.Height);
  } else if (Font.Height > 0) {
    f.setPixelSize(Font.Height);
    const int cell = QFontMetrics(f).height();
    if (cell > Font.Height)
      f.setPixelSize(
          std::max(1, static_cast<int>(std::lround(double(Font.Height) * Font.Height / cell))));
  }
  if (Font.Pitch == 2) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  } else if (Font.Pitch == 1) {
    f.setFixedPitch(false);
  }
  f.setBold(Font.fsBold);
  f.setItalic(Font.fsItalic);
  f.setUnderline(Font.fsUnderline);
  f.setStrikeOut(Font.fsStrikeOut);
  return f;
}

TFontSettings TWindowLook::SettingsFromFont(const QFont& Font, const TFontSettings& Base, int ppi) {
  TFontSettings s = Base;  // character set and colour have no counterpart in QFont
  s.Name = Font.family().toLatin1().toStdString();
  s.ppi = ppi > 0 ? ppi : 96;
  if (Font.pixelSize() > 0)
    s.Height = -Font.pixelSize();
  else
    s.Height = -static_cast<int>(std::lround(Font.pointSizeF() * s.ppi / 72.0));
  // The face as the desktop matched it decides the pitch: the font dialog hands its faces
  // over without asking for one.
  if (QFontInfo(Font).fixedPitch() || Font.fixedPitch())
    s.Pitch = 2;
  else if (Base.Pitch == 2)
    s.Pitch = 1;
  else
    s.Pitch = Base.Pitch;
  s.fsBold = Font.bold();
  s.fsItalic = Font.italic();
  s.fsUnderline = Font.underline();
  s.fsStrikeOut = Font.strikeOut();
  return s;
}

void TWindowLook::LoadFontSettings() {
  TFontSettings font = FFont;
  LoadFont(font);
  ApplyFont(font);
}

void TWindowLook::ApplyFont(const TFontSettings& Font) {
  FFont = Font;
  const QFont f = FontFromSettings(Font);
  for (QWidget* w : FParts.FontTargets) {
    w->setFont(f);
    QPalette p = w->palette();
    const QColor c = TColorToQColor(Font.Color);
    p.setColor(QPalette::Text, c.isValid() ? c : QGuiApplication::palette().color(QPalette::Text));
    w->setPalette(p);
    w->update();
  }
}

void TWindowLook::SelectFont() {
  const std::optional<QFont> chosen = Prompt().ChooseFont(FontFromSettings(FFont));
  if (!chosen) return;
  FFontChanged = true;
  ApplyFont(SettingsFromFont(*chosen, FFont, FFont.ppi));
}

void TWindowLook::OfferSave(int StoredWidth, int StoredHeight) {
  if (FFontChanged && Prompt().Confirm("Would you like to Save new Font ?")) SaveFont(FFont);
  const QWidget& window = *FParts.Window;
  if (window.height() != StoredHeight || window.width() != StoredWidth) {
    if (Prompt().Confirm("Would you like to Save new Window Size ?"))
      SaveWindowSize(window.width(), window.height());
  }
}

// --- window size and panes ------------------------------------------------------------------

void TWindowLook::ApplyWindowSize(int Width, int Height) {
  QWidget& window = *FParts.Window;
  window.resize(Width, window.height());
  window.resize(window.width(), Height);
  FSplitterMinSize = FParts.ListPanel->contentsRect().height() / 4;
}

void TWindowLook::ResetSize() { FParts.Window->resize(FParts.Design); }

void TWindowLook::ResetPanes() {
  const QList<int> sizes = FParts.Splitter->sizes();
  if (sizes.size() == 2)
    FParts.Splitter->setSizes(
        {FParts.ListDesignHeight, std::max(0, sizes[0] + sizes[1] - FParts.ListDesignHeight)});
  ListPanelResize();
}

TPaneLayout TWindowLook::PaneLayout(int ClientHeight, int ListHeight, int SplitterHeight) {
  TPaneLayout out;
  out.MinPane = ClientHeight / 4;
  out.ListHeight = ListHeight;
  if (out.ListHeight < out.MinPane) out.ListHeight = out.MinPane;
  const int memoHeight = ClientHeight - SplitterHeight - out.ListHeight;
  if (memoHeight < out.MinPane) out.ListHeight = 3 * out.MinPane;
  return out;
}

void TWindowLook::ListPanelResize() {
  QSplitter* splitter = FParts.Splitter;
  const int client = FParts.ListPanel->contentsRect().height();
  const QList<int> sizes = splitter->sizes();
  if (client <= 0 || sizes.size() != 2) return;
  const TPaneLayout layout = PaneLayout(client, sizes[0], splitter->handleWidth());
  FSplitterMinSize = layout.MinPane;
  if (layout.ListHeight != sizes[0]) {
    const int total = sizes[0] + sizes[1];
    splitter->setSizes({layout.ListHeight, std::max(0, total - layout.ListHeight)});
  }
}

void TWindowLook::EnforceSplitterMin() {
  // Dragging the splitter stops a quarter of the list panel short of either edge.
  const QList<int> sizes = FParts.Splitter->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  if (total < 2 * FSplitterMinSize) return;
  int list = std::clamp(sizes[0], FSplitterMinSize, total - FSplitterMinSize);
  if (list != sizes[0]) FParts.Splitter->setSizes({list, total - list});
}

bool TWindowLook::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FParts.ListPanel && event->type() == QEvent::Resize)
    RunGuarded([this] { ListPanelResize(); });
  return QObject::eventFilter(watched, event);
}
