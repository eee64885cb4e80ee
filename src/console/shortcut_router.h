// SPDX-License-Identifier: GPL-3.0-or-later
// TShortcutRouter: decides which entry a shortcut key of the main window runs. Qt finds two
// actions with one key ambiguous and fires neither, while the console lets one key mean
// different entries depending on where the keyboard focus is, so the router looks the key
// up itself: the popup menu of the focused control and of its parents (nearest first), then
// the main menu, then the action list. The first entry found ends the search; it runs only
// when its action and every menu above it are enabled, otherwise the key does nothing.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class TShortcutRouter : public QObject {
  Q_OBJECT
 public:
  // Guards the keys pressed anywhere inside window (an application event filter).
  explicit TShortcutRouter(QWidget* window, QObject* parent = nullptr);
  ~TShortcutRouter() override;

  // The popup menu of one control (nullptr removes it).
  void SetPopup(QWidget* control, QMenu* popup);
  void SetMainMenu(QMenuBar* menuBar);
  // Appends to the action list, searched last in the order given.
  void AddActions(const QList<QAction*>& actions);

  struct TMatch {
    QAction* Action = nullptr;  // the entry the key found; nullptr when none carries it
    bool Runnable = false;      // its action and every menu above it are enabled
  };
  // Where key leads when focus has the keyboard focus.
  TMatch Find(const QKeyCombination& key, QWidget* focus) const;
  // Finds and runs key; true when an entry carried it (the key is then used up).
  bool Route(const QKeyCombination& key, QWidget* focus);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TPopup {
    QPointer<QWidget> Control;
    QPointer<QMenu> Popup;
  };
  QMenu* PopupOf(const QWidget* control) const;

  QPointer<QWidget> FWindow;
  QPointer<QMenuBar> FMainMenu;
  std::vector<TPopup> FPopups;
  std::vector<QPointer<QAction>> FActions;
};
