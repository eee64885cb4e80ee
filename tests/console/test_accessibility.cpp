// What a screen reader and a keyboard find in the windows: a name for every field, read
// through QAccessible as a reader gets it.
#include <QAccessible>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include "console/history_viewer.h"
#include "console/map_dlg.h"
#include "main_form_fixture.h"
#include "widgets/color_memo.h"
#include "widgets/log_find_bar.h"

using namespace console_test;

namespace {

// The name a reader says for w: a drop-down list is named by the label it is the buddy of
// (its own name is its current choice).
QString NameOf(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (!a) return "(no interface)";
  if (a->role() != QAccessible::ComboBox) return a->text(QAccessible::Name);
  const auto labels = a->relations(QAccessible::Label);
  return labels.isEmpty() ? QString() : labels.front().first->text(QAccessible::Name);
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
      {Form->SayEdit, "Say"},
      {Form->ExecEdit, "Execute"},
      {Form->ModCB, "Connect to:"},
      {find, "Find in the log"},
      {clear.front(), "Clear the search"},
      {Form->StatusBarPanels[0], "Status: Not Connected"},
      {Form->StatusBarPanels[1], "Map"},
      {Form->StatusBarPanels[2], "Server time"},
      {Form->Dialogs.MapDlg->findChild<QListWidget*>("MapLB"), "Maps"},
  });
  // A panel's name follows its text.
  RunGuarded([this] { Form->SetStatusPanel(1, "de_dust"); });
  EXPECT_EQ(NameOf(Form->StatusBarPanels[1]), "Map: de_dust");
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
