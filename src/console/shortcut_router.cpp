// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/shortcut_router.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "core/app_error.h"

namespace {
// Routes key presses in one window to menu entries and actions that carry the key as a shortcut.
// An application-wide event filter claims the key at ShortcutOverride, then triggers the match at
// the KeyPress that follows. Both steps use Find, which asks the popups from the focused widget
// upwards, then the main menu, then the loose actions; the first match wins, even a disabled one.
bool Carries(const QAction* action, const QKeyCombination& key) {
  for (const QKeySequence& s : action->shortcuts())
    if (s.count() == 1 && s[0] == key) return true;
  return false;
}

// The first entry of these menu entries, depth-first in menu order, that carries key.
// menus collects the menus from the found entry up to (excluding) the top.
QAction* FindIn(const QList<QAction*>& entries, const QKeyCombination& key,
                std::vector<const QMenu*>& menus) {
  for (QAction* entry : entries) {
    if (entry->isSeparator()) continue;
    // An entry with a submenu is searched, not matched itself: a shortcut on it is ignored.
    if (QMenu* sub = entry->menu()) {
      if (QAction* found = FindIn(sub->actions(), key, menus)) {
        menus.push_back(sub);
        return found;
      }
    } else if (Carries(entry, key)) {
      return entry;
    }
  }
  return nullptr;
}

bool AllEnabled(const QAction* action, const std::vector<const QMenu*>& menus) {
  // The action's own flag is not enough: an entry may be enabled inside a menu that is disabled,
  // and must not run then.
  if (!action->isEnabled()) return false;
  for (const QMenu* menu : menus)
    if (!menu->isEnabled() || !menu->menuAction()->isEnabled()) return false;
  return true;
}

// A key that can be a shortcut: not a lone modifier.
bool IsShortcutKey(int key) {
  switch (key) {
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return false;
    default:
      return true;
  }
}
}  // namespace

TShortcutRouter::TShortcutRouter(QWidget* window, QObject* parent)
    : QObject(parent), FWindow(window) {
  qApp->installEventFilter(this);
}

TShortcutRouter::~TShortcutRouter() {
  if (qApp) qApp->removeEventFilter(this);
}

void TShortcutRouter::SetPopup(QWidget* control, QMenu* popup) {
  // Replaces the control's earlier popup and drops entries whose control is gone. A null popup
  // therefore just removes the control's entry.
  std::erase_if(FPopups, [control](const TPopup& p) { return !p.Control || p.Control == control; });
  if (control && popup) FPopups.push_back({control, popup});
}

void TShortcutRouter::SetMainMenu(QMenuBar* menuBar) { FMainMenu = menuBar; }

void TShortcutRouter::AddActions(const QList<QAction*>& actions) {
  for (QAction* a : actions) FActions.emplace_back(a);
}

QMenu* TShortcutRouter::PopupOf(const QWidget* control) const {
  for (const TPopup& p : FPopups)
    if (p.Control == control) return p.Popup;
  return nullptr;
}

TShortcutRouter::TMatch TShortcutRouter::Find(const QKeyCombination& key, QWidget* focus) const {
  std::vector<const QMenu*> menus;
  // The nearest popup with the key wins over those of outer widgets. The window itself is still
  // asked, and the walk ends there.
  for (QWidget* w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    if (QMenu* popup = PopupOf(w)) {
      if (QAction* found = FindIn(popup->actions(), key, menus)) {
        menus.push_back(popup);
        return {found, AllEnabled(found, menus)};
      }
    }
  }
  if (FMainMenu) {
    if (QAction* found = FindIn(FMainMenu->actions(), key, menus))
      return {found, AllEnabled(found, menus) && FMainMenu->isEnabled()};
  }
  for (const QPointer<QAction>& a : FActions)
    if (a && Carries(a, key)) return {a, a->isEnabled()};
  return {};
}

bool TShortcutRouter::Route(const QKeyCombination& key, QWidget* focus) {
  const TMatch match = Find(key, focus);
  if (!match.Action) return false;
  // A disabled match still counts as handled: the key is swallowed instead of reaching a later
  // match or the widget.
  if (match.Runnable) {
    QPointer<QAction> action = match.Action;
    RunGuarded([&] {
      if (action) action->trigger();
    });
  }
  return true;
}

bool TShortcutRouter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The filter sits on the application and sees the events of every object, so other types,
  // objects and windows leave early.
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !FWindow || widget->window() != FWindow) return false;
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  if (!IsShortcutKey(keyEvent->key())) return false;
  QKeyCombination key = keyEvent->keyCombination();
  // Keys from the number pad carry an extra modifier; without removing it, a 5 typed there would
  // not equal the shortcut 5.
  key = QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key());

  if (type == QEvent::ShortcutOverride) {
    // Claiming the key here keeps Qt's own shortcut handling out of it; the key press that
    // follows is routed below.
    if (!Find(key, widget).Action) return false;
    event->accept();
    return true;
  }
  return Route(key, widget);
}
