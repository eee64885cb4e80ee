// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the desktop sees it: its icon, which is the drawing that the desktop
// entry names, in every size, on the window and its dialogs; the access keys of its menus,
// one per entry and none twice in a menu, also with macros and scripts listed; Alt with a
// menu's key opens it instead of typing into the focused edit; Ctrl+Q quits.
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>

#include "console/kick_dlg.h"
#include "main_form_fixture.h"
#include "settings/entry_store.h"
#include "widgets/app_icon.h"
#include "widgets/color_memo.h"
#include "widgets/line_history.h"
#include "widgets/log_find_bar.h"

using namespace console_test;

namespace {
// The key Qt reads as the caption's access key (Alt+letter), as a letter; empty for none.
QString KeyOf(const QString& caption) {
  const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
  if (mnemonic.isEmpty()) return {};
  return QKeySequence(mnemonic[0].key()).toString().toUpper();
}

// Every entry of menu has an access key, and no key is there twice. Only an entry all of
// whose letters and digits are the keys of other entries may go without. Submenus are
// checked the same way.
void ExpectKeysUnique(const QMenu* menu) {
  SCOPED_TRACE(ReadCaption(menu->title()).toStdString());
  QMap<QString, QString> seen;
  QList<const QAction*> without;
  for (const QAction* entry : menu->actions()) {
    if (entry->isSeparator()) continue;
    if (entry->menu()) ExpectKeysUnique(entry->menu());
    const QString key = KeyOf(entry->text());
    if (key.isEmpty()) {
      without << entry;
      continue;
    }
    EXPECT_FALSE(seen.contains(key))
        << entry->text().toStdString() << " and " << seen.value(key).toStdString() << " share "
        << key.toStdString();
    seen.insert(key, entry->text());
  }
  for (const QAction* entry : without) {
    for (QChar c : ReadCaption(entry->text())) {
      if (c.unicode() < 128 && c.isLetterOrNumber())
        EXPECT_TRUE(seen.contains(QString(c.toUpper())))
            << "no access key on " << entry->text().toStdString() << ", but " << c.toLatin1()
            << " is free";
    }
  }
}

QStringList ReadEntries(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? "-" : ReadCaption(a->text()));
  return out;
}
}  // namespace

TEST_F(MainFormTest, WindowAndDialogsShowTheProgramIcon) {
  WriteStore({Profile("valve", 27015, "")});
  OpenForm();
  const QIcon icon = Form->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {48, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    // The very picture that is installed beside the desktop entry.
    const QString rendered =
        QStringLiteral(BRINDLECAST_ICON_DIR "/%1x%1/org.velmarch.Brindlecast.png").arg(size);
    const QImage want = QImage(rendered).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(want.isNull()) << rendered.toStdString();
    const QImage got = icon.pixmap(QSize(size, size), 1.0)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
  ASSERT_NE(Form->Dialogs.KickDlg, nullptr);
  EXPECT_EQ(Form->Dialogs.KickDlg->windowIcon().cacheKey(), icon.cacheKey());
}

TEST_F(MainFormTest, EveryMenuEntryHasAnAccessKeyOfItsOwnAlsoWithMacrosAndScripts) {
  WriteStore({Profile("valve", 27015, "")});
  // Names that compete for the same letters, and one with an "&" of its own.
  for (const char* name : {"alpha", "Admin note", "a&b", "Dust", "d"})
    StoreEntry(kMacroKind, name, std::string("say ") + name);
  QTemporaryDir scripts;
  ASSERT_TRUE(scripts.isValid());
  for (const char* name : {"start", "Stop", "setup"}) {
    const QString path = scripts.filePath(QString::fromLatin1(name) + ".cfg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    StoreEntry(kScriptKind, name, path.toStdString());
  }
  OpenForm();

  QMap<QString, QString> titles;
  for (QAction* title : Form->menuBar()->actions()) {
    const QString key = KeyOf(title->text());
    EXPECT_FALSE(key.isEmpty()) << title->text().toStdString();
    EXPECT_FALSE(titles.contains(key)) << title->text().toStdString();
    titles.insert(key, title->text());
    ASSERT_NE(title->menu(), nullptr);
    ExpectKeysUnique(title->menu());
  }
  EXPECT_EQ(titles.keys(), (QStringList{"A", "C", "F", "H", "M", "O", "S"}));
  for (const QMenu* popup : {Form->Act().MemoPM, Form->PlayerList->Popup()})
    ExpectKeysUnique(popup);

  // The keys leave every visible text as it was.
  EXPECT_EQ(ReadEntries(Form->Act().Macro1), (QStringList{"a&b", "Admin note", "alpha", "d", "Dust",
                                                          "-", "Add Macro", "Delete Macro"}));
  EXPECT_EQ(ReadEntries(Form->Act().Macros1),
            (QStringList{"a&b", "Admin note", "alpha", "d", "Dust"}));
  EXPECT_EQ(ReadEntries(Form->Act().Script1),
            (QStringList{"setup", "start", "Stop", "-", "Add Script", "Delete Script"}));
  // The add and remove entries keep their keys whatever the names are.
  for (const QMenu* menu : {Form->Act().Macro1, Form->Act().Script1}) {
    const QList<QAction*> entries = menu->actions();
    EXPECT_EQ(KeyOf(entries.value(entries.size() - 2)->text()), "A");
    EXPECT_EQ(KeyOf(entries.value(entries.size() - 1)->text()), "D");
  }

  // The vote captions change with the vote state; their keys stay, and stay apart.
  for (TVoteState state : {vsDisabled, vsEnabled, vsRunning}) {
    SCOPED_TRACE(int(state));
    Form->ShowVoteState(state);
    EXPECT_EQ(KeyOf(Form->Act().DoStartVote->text()), "S");
    EXPECT_EQ(KeyOf(Form->Act().DoEnableVote->text()), "V");
    ExpectKeysUnique(Form->Act().Actions1);
    ExpectKeysUnique(Form->Act().Commands1);
  }
}

TEST_F(MainFormTest, AltWithAMenusKeyOpensItInsteadOfTypingIntoExecute) {
  StartSim();
  OpenConnected(kAdminSecret);
  QApplication::setActiveWindow(Form.get());
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  const std::vector<std::pair<Qt::Key, QMenu*>> cases = {
      {Qt::Key_F, Form->Act().File1},    {Qt::Key_O, Form->Act().Options1},
      {Qt::Key_A, Form->Act().Actions1}, {Qt::Key_C, Form->Act().Commands1},
      {Qt::Key_S, Form->Act().Script1},  {Qt::Key_M, Form->Act().Macro1},
      {Qt::Key_H, Form->Act().Help1},
  };
  for (const auto& [key, menu] : cases) {
    SCOPED_TRACE(ReadCaption(menu->title()).toStdString());
    Form->Bar().ExecEdit->setFocus();
    ASSERT_TRUE(WaitFor([this] { return Form->Bar().ExecEdit->hasFocus(); }));
    QTest::keyClick(Form->Bar().ExecEdit, key, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([menu = menu] { return menu->isVisible(); }));
    EXPECT_EQ(Form->Bar().ExecEdit->text(), QString());
    menu->close();
    ASSERT_TRUE(WaitFor([menu = menu] { return !menu->isVisible(); }));
  }
}

// Alt+O then H opens the history viewer: the H belongs to the entry that only shows, not to
// Clear History, which deletes (after a question).
TEST_F(MainFormTest, AltOThenHOpensHistoryNotClearHistory) {
  WriteStore({Profile("valve", 27015, "")});
  OpenForm();
  QApplication::setActiveWindow(Form.get());
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  QSignalSpy shown(Form->Act().DoHistory, &QAction::triggered);
  QSignalSpy cleared(Form->Act().DoClearHistory, &QAction::triggered);
  Form->ModCB->setFocus();
  ASSERT_TRUE(WaitFor([this] { return Form->ModCB->hasFocus(); }));
  QTest::keyClick(Form->ModCB, Qt::Key_O, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([this] { return Form->Act().Options1->isVisible(); }));
  QTest::keyClick(Form->Act().Options1, Qt::Key_H);
  EXPECT_TRUE(WaitFor([&shown] { return shown.count() == 1; }));
  EXPECT_EQ(cleared.count(), 0);
  EXPECT_NE(KeyOf(Form->Act().DoClearHistory->text()), "H");
}

namespace {
// The text of a manual page as man shows it, on one line with single blanks.
QString ManualText(const QString& page) {
  QProcess man;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  env.insert("MANWIDTH", "1000");
  man.setProcessEnvironment(env);
  man.start("man", {"-l", page});
  if (!man.waitForFinished(60000) || man.exitCode() != 0) return {};
  return QString::fromUtf8(man.readAllStandardOutput()).simplified();
}

// What the operator reads on each entry of menu and of its submenus.
void CollectEntries(const QMenu* menu, QStringList& out) {
  for (const QAction* entry : menu->actions()) {
    if (entry->isSeparator()) continue;
    out << ReadCaption(entry->text());
    if (entry->menu()) CollectEntries(entry->menu(), out);
  }
}
}  // namespace

// brindlecast(1) names every menu, every entry of the menus and popups (in every vote state),
// every key of the window's actions, the find bar's keys and the Say and Execute lines' keys.
TEST_F(MainFormTest, ManualPageNamesEveryMenuEntryAndKey) {
  const QString text = ManualText(BRINDLECAST_MAN_DIR "/brindlecast.1");
  ASSERT_FALSE(text.isEmpty());
  WriteStore({Profile("valve", 27015, "")});
  OpenForm();
  QStringList names;
  for (TVoteState state : {vsDisabled, vsEnabled, vsRunning}) {
    Form->ShowVoteState(state);
    for (QAction* title : Form->menuBar()->actions()) {
      names << ReadCaption(title->text());
      CollectEntries(title->menu(), names);
    }
    for (const QMenu* popup : {Form->Act().MemoPM, Form->PlayerList->Popup()})
      CollectEntries(popup, names);
  }
  QStringList keys;
  for (const QAction* action : Form->findChildren<QAction*>())
    for (const QKeySequence& key : action->shortcuts())
      keys << key.toString(QKeySequence::PortableText);
  ASSERT_GE(keys.size(), 8);
  // The find bar: Ctrl+F opens it, its buttons tell their keys.
  Form->TextMemo->setFocus();
  QTest::keyClick(Form->TextMemo, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([this] { return Form->TextMemo->FindBar()->isVisible(); }));
  keys << "Ctrl+F";
  const TLogFindBar* bar = Form->TextMemo->FindBar();
  for (const QToolButton* button : {bar->NextButton, bar->PreviousButton}) {
    const QRegularExpressionMatch m = QRegularExpression("\\(([^)]*)\\)").match(button->toolTip());
    ASSERT_TRUE(m.hasMatch()) << button->toolTip().toStdString();
    keys << m.captured(1).split(", ");
  }
  // The keys of the command history, as the Say and Execute lines take them.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> historyKeys[] = {
      {Qt::Key_Up, Qt::NoModifier},
      {Qt::Key_Down, Qt::NoModifier},
      {Qt::Key_R, Qt::ControlModifier}};
  for (const auto& [key, modifiers] : historyKeys) {
    EXPECT_TRUE(TLineHistory::IsHistoryKey(key, modifiers));
    keys << QKeySequence(QKeyCombination(modifiers, key)).toString(QKeySequence::PortableText);
  }
  names.removeDuplicates();
  keys.removeDuplicates();
  for (const QString& name : names)
    EXPECT_TRUE(text.contains(name)) << "brindlecast(1) does not name " << name.toStdString();
  for (const QString& key : keys)
    EXPECT_TRUE(
        text.contains(QRegularExpression("\\b" + QRegularExpression::escape(key) + "(?![+\\w])")))
        << "brindlecast(1) does not name the key " << key.toStdString();
}

TEST_F(MainFormTest, CtrlQQuitsFromTheProfileList) {
  WriteStore({Profile("valve", 27015, "")});
  OpenForm();
  QApplication::setActiveWindow(Form.get());
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  EXPECT_EQ(Form->Act().DoExit->shortcut(), QKeySequence("Ctrl+Q"));
  Form->ModCB->setFocus();
  ASSERT_TRUE(WaitFor([this] { return Form->ModCB->hasFocus(); }));
  QTest::keyClick(Form->ModCB, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(WaitFor([this] { return !Form->isVisible(); }));
}
