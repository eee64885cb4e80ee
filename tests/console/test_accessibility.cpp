// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader and a keyboard find in the windows: a name for every field, read
// through QAccessible as a reader gets it.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "console/about_dlg.h"
#include "console/alerts_dlg.h"
#include "console/history_viewer.h"
#include "console/kick_dlg.h"
#include "console/map_dlg.h"
#include "console/password_dlg.h"
#include "contrast.h"
#include "history/history_store.h"
#include "macros/macro_dialogs.h"
#include "main_form_fixture.h"
#include "menu_text.h"
#include "settings/mod_dlg.h"
#include "settings/setup_dlg.h"
#include "widgets/access_keys.h"
#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"

using namespace console_test;

namespace {

// The name a reader says for w: a drop-down list is named by the label it is the buddy of
// (its own name is its current choice), or in a table by its own name beside the column's.
QString NameOf(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (!a) return "(no interface)";
  if (a->role() != QAccessible::ComboBox) return a->text(QAccessible::Name);
  const auto labels = a->relations(QAccessible::Label);
  return labels.isEmpty() ? w->accessibleName() : labels.front().first->text(QAccessible::Name);
}

struct TNamed {
  QWidget* Widget;
  QString Name;
};

void ExpectNames(const std::vector<TNamed>& cases) {
  for (const TNamed& c : cases) {
    ASSERT_NE(c.Widget, nullptr) << c.Name.toStdString();
    EXPECT_EQ(NameOf(c.Widget), c.Name) << c.Widget->objectName().toStdString();
  }
}

class AccessibilityTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    WriteStore({Profile("valve", 27015, "secret")});
    OpenForm();
  }
};

}  // namespace

TEST_F(AccessibilityTest, FieldsOfTheMainWindowHaveNames) {
  QLineEdit* find = Form->TextMemo->FindBar()->findChild<QLineEdit*>("FindEdit");
  ASSERT_NE(find, nullptr);
  const auto clear = find->findChildren<QToolButton*>();
  ASSERT_FALSE(clear.isEmpty());
  ExpectNames({
      {Form->Bar().SayEdit, "Say"},
      {Form->Bar().ExecEdit, "Execute"},
      {Form->ModCB, "Connect to:"},
      {find, "Find in the log"},
      {clear.front(), "Clear the search"},
      {Form->Status().Panel(0), "Status: Not Connected"},
      {Form->Status().Panel(1), "Map"},
      {Form->Status().Panel(2), "Server time"},
      {Form->Dialogs.MapDlg->findChild<QListWidget*>("MapLB"), "Maps"},
  });
  // A panel's name follows its text.
  RunGuarded([this] { Form->Status().SetPanel(1, "de_dust"); });
  EXPECT_EQ(NameOf(Form->Status().Panel(1)), "Map: de_dust");
}

TEST_F(AccessibilityTest, FieldsOfTheHistoryViewerHaveNames) {
  QTemporaryDir dir;
  THistoryViewer viewer(QDir(dir.path()).filePath("names.db").toStdString());
  ExpectNames({
      {&viewer, "History"},
      {viewer.SearchEdit, "Search"},
      {viewer.ProfileCB, "Profile:"},
      {viewer.FromDate, "From date"},
      {viewer.ToDate, "To date"},
      {viewer.DaysSE, "Keep records for"},
      {viewer.PlayerDetails, "Player details"},
      {viewer.ActionsView, "Actions"},
      {viewer.PlayersView, "Players"},
  });
}

namespace {

// Where the keyboard focus of w lands: the end of its chain of focus proxies.
QWidget* FocusEnd(QWidget* w) {
  while (w && w->focusProxy()) w = w->focusProxy();
  return w;
}

// The controls of window that Tab should reach: shown, enabled, taking focus by Tab.
std::vector<QWidget*> TabControls(QWidget* window) {
  std::vector<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled()) continue;
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    QWidget* end = FocusEnd(w);
    if (std::find(out.begin(), out.end(), end) == out.end()) out.push_back(end);
  }
  return out;
}

QString Named(QWidget* w) {
  return w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
}

// Presses key from the focused control until the focus is back where it began (or stops
// moving): the controls reached in order, the first one last.
std::vector<QWidget*> Walk(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  std::vector<QWidget*> reached;
  QWidget* start = QApplication::focusWidget();
  QWidget* at = start;
  for (int i = 0; i < 100 && at; ++i) {
    QTest::keyClick(at, key, modifiers);
    QWidget* next = QApplication::focusWidget();
    reached.push_back(next);
    if (next == start || next == at) break;  // round, or a trap
    at = next;
  }
  return reached;
}

// Tab and Shift+Tab each reach every control of the shown window once and come back to the
// first, and every control has a name a reader can say.
void CheckTabChain(QWidget* window) {
  SCOPED_TRACE(Named(window).toStdString());
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const std::vector<QWidget*> controls = TabControls(window);
  ASSERT_FALSE(controls.empty());
  if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window)
    controls.front()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 10000));
  QWidget* start = QApplication::focusWidget();
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_Tab, Qt::KeyboardModifiers()},
        std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
    const std::vector<QWidget*> reached = Walk(key, modifiers);
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(reached.back(), start) << "stuck at " << Named(reached.back()).toStdString();
    for (QWidget* w : controls) {
      const auto times = std::count(reached.begin(), reached.end(), w);
      EXPECT_EQ(times, 1) << Named(w).toStdString();
    }
  }
  for (QWidget* w : controls) EXPECT_FALSE(NameOf(w).isEmpty()) << Named(w).toStdString();
  // Every button of a window without a menu bar has an access key of its own.
  if (!window->findChild<QMenuBar*>()) {
    QSet<QChar> keys;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
      const QChar key = AccessKey(b->text());
      EXPECT_FALSE(key.isNull()) << b->text().toStdString();
      EXPECT_FALSE(keys.contains(key)) << b->text().toStdString();
      keys.insert(key);
    }
  }
  window->hide();
}

}  // namespace

TEST_F(AccessibilityTest, TabReachesEveryControlOfEveryWindowAndComesBack) {
  CheckTabChain(Form.get());
  const TDialogs& d = Form->Dialogs;
  // Tables with rows, where Tab could be kept moving between cells.
  TAlert alert;
  alert.Text = "bomb";
  d.AlertsDlg->SetAlerts({alert});
  for (QWidget* dlg : std::initializer_list<QWidget*>{
           d.SetupDlg, d.ModDlg, d.MapDlg, d.KickDlg, d.AddScriptDlg, d.DelScriptDlg, d.AboutDlg,
           d.DelMacroDlg, d.AddMacroDlg, d.PasswordDlg, d.AlertsDlg})
    CheckTabChain(dlg);
  QTemporaryDir dir;
  const std::string file = QDir(dir.path()).filePath("walk.db").toStdString();
  {
    THistoryStore store(file);
    TAuditRecord kick;
    kick.AtMs = QDateTime::currentMSecsSinceEpoch();
    kick.Profile = "valve";
    kick.Kind = "kick";
    kick.Bytes = "kick # 4";
    store.WriteAudit({kick});
  }
  THistoryViewer viewer(file);
  ASSERT_GT(viewer.Actions->rowCount(), 0);
  CheckTabChain(&viewer);
}

TEST_F(AccessibilityTest, EscapeClosesTheHistoryViewer) {
  QTemporaryDir dir;
  THistoryViewer viewer(QDir(dir.path()).filePath("escape.db").toStdString());
  viewer.show();
  viewer.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  viewer.SearchEdit->setFocus();
  QTest::keyClick(viewer.SearchEdit, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer.isVisible(); }, 10000));
}

// The log shows when it has the focus: a frame one can see all round it, gone without it.
TEST_F(AccessibilityTest, TheLogShowsItsFocus) {
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Form->ModCB->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ModCB->hasFocus(); }, 10000));
  const QImage without = Form->TextMemo->grab().toImage();
  Form->TextMemo->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->TextMemo->hasFocus(); }, 10000));
  const QImage with = Form->TextMemo->grab().toImage();
  ASSERT_EQ(with.size(), without.size());
  const QRect all = with.rect();
  for (const QRect edge : {QRect(all.left(), all.top(), all.width(), 1),
                           QRect(all.left(), all.bottom(), all.width(), 1),
                           QRect(all.left(), all.top(), 1, all.height()),
                           QRect(all.right(), all.top(), 1, all.height())})
    EXPECT_GE(VisibleChanges(without, with, edge), std::max(edge.width(), edge.height()) * 9 / 10)
        << edge.x() << "," << edge.y();
}

// Find... in the File menu, behind a separator, opens the find bar with the focus in it.
TEST_F(AccessibilityTest, FindIsInTheFileMenu) {
  const QList<QAction*> entries = Form->Act().File1->actions();
  const auto at = std::find(entries.begin(), entries.end(), Form->Act().DoFind);
  ASSERT_NE(at, entries.end());
  ASSERT_NE(at, entries.begin());
  EXPECT_TRUE((*(at - 1))->isSeparator());
  EXPECT_EQ(ReadCaption(Form->Act().DoFind->text()), "Find...");
  EXPECT_EQ(Form->Act().DoFind->shortcut(), QKeySequence("Ctrl+F"));
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Form->ModCB->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ModCB->hasFocus(); }, 10000));
  QTest::keyClick(Form->ModCB, Qt::Key_F, Qt::ControlModifier);
  QLineEdit* find = Form->TextMemo->FindBar()->findChild<QLineEdit*>("FindEdit");
  EXPECT_TRUE(QTest::qWaitFor([&] { return find->hasFocus(); }, 10000));
  EXPECT_TRUE(Form->TextMemo->FindBar()->isVisible());
}

// The default font is the design's size in points at the screen's pixels per inch, so that
// a large desktop font makes it larger as it makes the dialogs' larger.
TEST(DefaultFontTest, FollowsTheScreensPixelsPerInch) {
  const struct {
    int Ppi;
    int Height;
  } cases[] = {{96, -11}, {120, -13}, {144, -16}, {192, -21}};
  for (const auto& c : cases) {
    const TFontSettings f = TWindowLook::DefaultFont(c.Ppi);
    EXPECT_EQ(f.Height, c.Height) << c.Ppi;
    EXPECT_EQ(f.ppi, c.Ppi);
    EXPECT_EQ(f.Size(), 8) << c.Ppi;
    EXPECT_EQ(TWindowLook::FontFromSettings(f).pixelSize(), -c.Height) << c.Ppi;
  }
}

// With a large stored font every column of the player list still shows its whole caption;
// with the default font the columns keep the design's widths.
TEST_F(MainFormTest, PlayerColumnsGrowWithTheFont) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  for (const int points : {0, 18}) {
    SCOPED_TRACE(points);
    if (points) {
      TFontSettings stored = TWindowLook::DefaultFont(96);
      stored.Name = "DejaVu Sans";
      stored.SetSize(points);
      SaveFont(stored);
    }
    OpenForm();
    const auto& design = TPlayerList::Columns();
    const std::vector<int> widths = TPlayerListAccess::ColumnWidths(*Form->PlayerList);
    ASSERT_EQ(widths.size(), design.size());
    const QFontMetrics metrics(Form->PlayerList->View()->font());
    for (std::size_t i = 0; i < design.size(); ++i) {
      SCOPED_TRACE(design[i].first);
      if (!points) {
        EXPECT_EQ(widths[i], design[i].second);
      }
      EXPECT_GE(Form->PlayerList->View()->header()->sectionSize(int(i)),
                metrics.horizontalAdvance(design[i].first) + 12);
    }
    Form.reset();
  }
}
