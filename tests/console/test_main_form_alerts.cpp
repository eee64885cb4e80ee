// SPDX-License-Identifier: GPL-3.0-or-later
// Alerts of the text log in the real main window: a line holding a watched word is painted in
// the alert's colour over the colour rules, and Options > Alerts... edits the list, which is
// stored with the other settings and colours the log at once.
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "console/alerts_dlg.h"
#include "main_form_fixture.h"
#include "widgets/color_combo.h"
#include "widgets/color_memo.h"

using namespace console_test;

namespace {
enum class TInk { Blue, Green, Red, Other };

// The ink of a painted pixel, told apart by its strongest channel (the text is smoothed, so
// only clear pixels count).
TInk InkOf(const QColor& c) {
  if (c.blue() > 150 && c.red() < 90 && c.green() < 90) return TInk::Blue;
  if (c.green() > 90 && c.red() < 60 && c.blue() < 60) return TInk::Green;
  if (c.red() > 150 && c.green() < 90 && c.blue() < 90) return TInk::Red;
  return TInk::Other;
}

// How many pixels of each ink the log shows in its row.
std::map<TInk, int> InksOfRow(TColorMemo* memo, std::int64_t row) {
  const QImage img = memo->viewport()->grab().toImage();
  const QRect r = memo->RowRect(row).intersected(img.rect());
  std::map<TInk, int> out;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++out[InkOf(img.pixelColor(x, y))];
  return out;
}
}  // namespace

TEST_F(MainFormTest, AlertColourIsPaintedOverTheColourRules) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->Alerts() = {{"headshot", 0xFF0000 /* blue */, false}, {"admin", 0x0000FF, false}};
  Form->LogAlerts().Refresh();
  Form->TextMemo->AddLineEndRule("L ;green");
  Form->TextMemo->AddLineEndRule("Sys:;blue");
  struct Case {
    std::string line;
    TInk ink;     // the ink the line's text is painted in
    TInk notInk;  // an ink that must not show in it
  };
  const std::vector<Case> cases = {
      {"L 12:00: Player got a HeadShot", TInk::Blue,
       TInk::Green},                                        // any letter case, over the rule
      {"L 12:01: Player joined", TInk::Green, TInk::Blue},  // no alert: the rule's colour
      {"plain HEADSHOT line", TInk::Blue, TInk::Green},
      {"call an ADMIN please, headshot", TInk::Blue, TInk::Red},  // the first alert listed wins
      {"head shot", TInk::Other, TInk::Blue},
      {"Sys: [ADMIN] Please respect the server rules", TInk::Red, TInk::Blue},  // not the phrase
  };
  for (const Case& c : cases) Form->HldsText(c.line, true, false);
  Form->TextMemo->FlushPending();
  Form->TextMemo->ScrollToEnd();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::map<TInk, int> inks = InksOfRow(Form->TextMemo, std::int64_t(i));
    auto count = [&](TInk k) { return inks.count(k) ? inks.at(k) : 0; };
    SCOPED_TRACE(cases[i].line);
    if (cases[i].ink != TInk::Other) EXPECT_GT(count(cases[i].ink), 3);
    EXPECT_EQ(count(cases[i].notInk), 0);
  }
}

TEST_F(MainFormTest, AlertsDialogEditsStoresAndRecoloursTheLog) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->HldsText("the bomb has been planted", true, false);
  Form->TextMemo->FlushPending();
  EXPECT_TRUE(Form->TextMemo->LineSpans(0).empty());

  // The operator adds a row, types its text into the cell, picks a colour, switches
  // "notify" on and presses OK while the cell is still being edited.
  AnswerNextDialog(
      [](QDialog* d) {
        auto* dlg = qobject_cast<TAlertsDlg*>(d);
        ASSERT_NE(dlg, nullptr);
        TDialogAccess::AddBtn(*dlg)->click();
        auto* editor = TDialogAccess::AlertsList(*dlg)->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, "Bomb Has");
        dlg->RowColor(0)->SetSelectedColor(0xFF00FF);
        TDialogAccess::AlertsList(*dlg)
            ->item(0, TAlertsDlg::kNotifyColumn)
            ->setCheckState(Qt::Checked);
        TDialogAccess::OKBtn(*dlg)->click();
      },
      TClose::ByFunction);
  EXPECT_TRUE(Run(Form->Act().DoAlerts));
  const TAlerts want{{"Bomb Has", 0xFF00FF, true}};
  EXPECT_EQ(Form->Alerts(), want);
  TAlerts stored;
  LoadAlerts(stored);
  EXPECT_EQ(stored, want);
  const std::vector<TColorSpan> spans = Form->TextMemo->LineSpans(0);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].Color, QColor(255, 0, 255));

  // Cancel keeps the list; removing the row and OK empties it everywhere.
  AnswerNextDialog(
      [](QDialog* d) { TDialogAccess::RemoveBtn(*qobject_cast<TAlertsDlg*>(d))->click(); }, false);
  Run(Form->Act().DoAlerts);
  EXPECT_EQ(Form->Alerts(), want);
  AnswerNextDialog(
      [](QDialog* d) {
        auto* dlg = qobject_cast<TAlertsDlg*>(d);
        ASSERT_EQ(TDialogAccess::AlertsList(*dlg)->rowCount(), 1);
        EXPECT_EQ(TDialogAccess::AlertsList(*dlg)->item(0, 0)->text(), "Bomb Has");
        TDialogAccess::AlertsList(*dlg)->setCurrentCell(0, 0);
        TDialogAccess::RemoveBtn(*dlg)->click();
      },
      true);
  Run(Form->Act().DoAlerts);
  EXPECT_TRUE(Form->Alerts().empty());
  LoadAlerts(stored);
  EXPECT_TRUE(stored.empty());
  EXPECT_TRUE(Form->TextMemo->LineSpans(0).empty());
}

// Options > Alerts... OK stores the alerts and nothing else: a font chosen before it is still
// asked about at close.
TEST_F(MainFormTest, AlertsOkStoresTheAlertsAlone) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  QFont chosen("DejaVu Serif");
  chosen.setPixelSize(17);
  Answers.FontAnswers = {chosen};
  ASSERT_TRUE(Run(Form->Act().DoSelectFont));
  Form->Config().Dns = "10.0.0.53";
  AnswerNextDialog(
      [](QDialog* d) {
        auto* dlg = qobject_cast<TAlertsDlg*>(d);
        TDialogAccess::AddBtn(*dlg)->click();
        auto* editor = TDialogAccess::AlertsList(*dlg)->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, "vote");
        TDialogAccess::OKBtn(*dlg)->click();
      },
      TClose::ByFunction);
  EXPECT_TRUE(Run(Form->Act().DoAlerts));
  TAlerts stored;
  LoadAlerts(stored);
  ASSERT_EQ(stored.size(), 1u);
  TFontSettings font;
  EXPECT_FALSE(LoadFont(font));
  TConfig config;
  LoadDns(config);
  EXPECT_EQ(config.Dns, "");
  Answers.ConfirmAnswers = {false};
  Form->close();
  EXPECT_TRUE(Answers.Log.contains("confirm: Would you like to Save new Font ?"))
      << Answers.Log.join('\n').toStdString();
  EXPECT_FALSE(LoadFont(font));
}

// A row's colour list names each colour of the setup dialog's lists once, in their order.
TEST_F(MainFormTest, AlertColourListNamesEachColourOnce) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  QStringList want;
  for (const TColorIdent& item : ColorComboItems())
    if (!want.contains(item.Name)) want << item.Name;
  ASSERT_EQ(want.size(), 17);
  QStringList shown;
  AnswerNextDialog(
      [&shown](QDialog* d) {
        auto* dlg = qobject_cast<TAlertsDlg*>(d);
        TDialogAccess::AddBtn(*dlg)->click();
        const TColorCombo* colour = dlg->RowColor(0);
        for (int i = 0; i < colour->count(); ++i) shown << colour->itemText(i);
      },
      false);
  Run(Form->Act().DoAlerts);
  EXPECT_EQ(shown, want);
}

TEST_F(MainFormTest, AlertsAreLoadedAtStart) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  SaveAlerts({{"vote", 0x00FF00, true}});
  OpenForm();
  EXPECT_EQ(Form->Alerts(), (TAlerts{{"vote", 0x00FF00, true}}));
}
