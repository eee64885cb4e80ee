// SPDX-License-Identifier: GPL-3.0-or-later
// TWindowLook: the look of the main window that the operator changes and may keep: the font
// of the text log and the player list with its colour, the window's size, and the split
// between the list and the log, neither pane of which gets less than a quarter of the panel.
#pragma once

#include <QFont>
#include <QObject>
#include <QSize>
#include <vector>

#include "settings/settings_ops.h"

class QSplitter;
class QWidget;

// New sizes of the two panes around the splitter after a resize of the list panel.
struct TPaneLayout {
  int MinPane = 0;     // the least height either pane may be dragged to
  int ListHeight = 0;  // the player list pane
};

class TWindowLook : public QObject {
  Q_OBJECT
 public:
  // The window it sizes, its design size and the player list's design height; the list
  // panel with the splitter between list and log; the widgets that show the chosen font.
  struct TParts {
    QWidget* Window = nullptr;
    QSize Design;
    int ListDesignHeight = 0;
    QWidget* ListPanel = nullptr;
    QSplitter* Splitter = nullptr;
    std::vector<QWidget*> FontTargets;
  };
  explicit TWindowLook(const TParts& parts, QObject* parent = nullptr);

  // The default font at ppi pixels per inch: the design's size in points (height -11 at 96),
  // so that it grows with a large desktop font as the dialogs' fonts do.
  static TFontSettings DefaultFont(int ppi);
  // The default font at the screen's pixels per inch of that widget.
  static TFontSettings DefaultFont(const QWidget& widget);
  static QFont FontFromSettings(const TFontSettings& Font);
  static TFontSettings SettingsFromFont(const QFont& Font, const TFontSettings& Base, int ppi);
  static TPaneLayout PaneLayout(int ClientHeight, int ListHeight, int SplitterHeight);

  // The stored font, over the one shown, onto the log and the list.
  void LoadFontSettings();
  void ApplyFont(const TFontSettings& Font);
  TFontSettings CurrentFont() const { return FFont; }
  // Options > Select Font: the operator's choice is shown at once and offered at close.
  void SelectFont();
  bool FontChanged() const { return FFontChanged; }
  void ForgetFontChange() { FFontChanged = false; }

  void ApplyWindowSize(int Width, int Height);
  // Options > Reset Size: the window's design size.
  void ResetSize();
  // The start: the player list at its designed height, the text log takes the rest.
  void ResetPanes();
  void ListPanelResize();
  int SplitterMinSize() const { return FSplitterMinSize; }

  // The close: a changed font and a size other than the stored one are kept on a Yes.
  void OfferSave(int StoredWidth, int StoredHeight);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EnforceSplitterMin();

  TParts FParts;
  bool FFontChanged = false;
  // Least height of either pane around the splitter (a quarter of the list panel).
  int FSplitterMinSize = 0;
  // The stored font of the text log and player list, and its colour.
  TFontSettings FFont;
};
