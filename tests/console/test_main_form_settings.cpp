// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and appearance of the real main window on a real store: the first-run setup, the
// Setup action, a profile deleted in the setup dialog, the font and the window size kept at
// close when the operator says so, and the split between player list and text log.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QSplitter>

#include "file_permissions.h"
#include "main_form_fixture.h"
#include "settings/mod_dlg.h"
#include "settings/setup_dlg.h"
#include "settings/tab_control.h"
#include "widgets/color_memo.h"
#include "widgets/lcd_label.h"

using namespace console_test;

namespace {
TModSettings StoredProfiles() {
  TModSettings mods;
  LoadModSettings(mods);
  return mods;
}

const QString kFontQuestion = "confirm: Would you like to Save new Font ?";
const QString kSizeQuestion = "confirm: Would you like to Save new Window Size ?";
}  // namespace

TEST_F(MainFormTest, FirstRunSetsUpAProfileThatTheNextStartUses) {
  StartSim();
  bool firstSetup = false;
  AnswerNextDialog(
      [&](QDialog* dlg) {
        auto* setup = qobject_cast<TSetupDlg*>(dlg);
        ASSERT_NE(setup, nullptr);
        firstSetup = setup->FirstSetup();
        AnswerNextDialog([&](QDialog* modDlg) {
          auto* mod = qobject_cast<TModDlg*>(modDlg);
          ASSERT_NE(mod, nullptr);
          TDialogAccess::MODEdit(*mod)->setText("valve");
          TDialogAccess::ServerEdit(*mod)->setText("127.0.0.1");
          TDialogAccess::PortEdit(*mod)->setText(QString::number(Sim->Port()));
          TDialogAccess::SavePwCB(*mod)->setChecked(true);
          TDialogAccess::AuthEdit(*mod)->setText(kAdminSecret);
        });
        TDialogAccess::NewMODBtn(*setup)->click();
        TDialogAccess::OKBtn(*setup)->click();
      },
      TClose::ByFunction);
  OpenForm();
  EXPECT_TRUE(firstSetup);
  ASSERT_EQ(Form->ModCB->count(), 1);
  EXPECT_EQ(Form->ModCB->currentText(), "valve");
  EXPECT_FALSE(Form->Hlds->Active());
  // Everything was saved, the default font included.
  ASSERT_EQ(StoredProfiles().size(), 1u);
  EXPECT_EQ(StoredProfiles()[0].Auth, kAdminSecret);
  TFontSettings font;
  font.Name = "unset";
  ASSERT_TRUE(LoadFont(font));
  EXPECT_EQ(font.Name, "MS Sans Serif");
  EXPECT_EQ(font.Height, -11);
  // The default typeface is rarely installed: a real face stands in for it.
  EXPECT_NE(QFontInfo(Form->TextMemo->font()).family(), "MS Sans Serif");
  ConnectAndWaitForInit();
  Form->close();
  Form.reset();

  // The next start is no first run: no dialog opens, the profile is selected.
  OpenForm();
  EXPECT_EQ(Form->ModCB->currentText(), "valve");
  EXPECT_EQ(Answers.Log, QStringList{});
}

// A store in a folder that may not be written: everything is loaded, the operator is told once
// that nothing can be saved, and a save asked for later says so instead of doing nothing.
TEST_F(MainFormTest, SettingsThatCannotBeSavedAreLoadedAndEverySaveSaysSo) {
  if (!TPermissionsCount::Work()) GTEST_SKIP() << "file permissions cannot be made to count";
  WriteStore({Profile("valve", 1, kAdminSecret)});
  SaveLcdColors(TConfig{"", 0x0000FF, 0x00FF00, 0xFF0000, 0x404040, 0, 0});
  const std::string folder = TKeyStore::Folder();
  TPermissionsCount permissions;
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  TKeyStore::SetFolder(folder);  // a new start
  OpenForm();
  const QStringList notices = Answers.Log.filter("cannot be saved");
  ASSERT_EQ(notices.size(), 1) << Answers.Log.join('\n').toStdString();
  EXPECT_TRUE(notices[0].startsWith("notice: ")) << notices[0].toStdString();
  EXPECT_TRUE(notices[0].contains(QString::fromStdString(folder)));
  EXPECT_EQ(Form->Config().PixelOn, 0xFF0000);
  EXPECT_EQ(Form->Config().BackGround, 0x00FF00);
  ASSERT_EQ(Form->ModCB->count(), 1);
  EXPECT_EQ(Form->ModSettings().at(0).Auth, kAdminSecret);

  for (int i = 0; i < 2; ++i) {
    Answers.Log.clear();
    AnswerNextDialog(
        [&](QDialog*) {
          TDialogAccess::PortEdit(*Form->Dialogs.SetupDlg)->setText(QString::number(27000 + i));
          TDialogAccess::OKBtn(*Form->Dialogs.SetupDlg)->click();
        },
        TClose::ByFunction);
    Run(Form->Act().DoSetup);
    ASSERT_EQ(Errors().filter("cannot be saved").size(), 1) << Answers.Log.join('\n').toStdString();
  }
  ::chmod(folder.c_str(), 0700);
  EXPECT_EQ(StoredProfiles().at(0).PortName, "1");
}

// A first run because one LCD colour is missing keeps every other stored setting: the setup's
// OK saves what was loaded, the font included.
TEST_F(MainFormTest, FirstRunForAMissingColourKeepsTheStoredFontAndSettings) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  SaveLcdColors(TConfig{"", 0x0000FF, 0x00FF00, 0xFF0000, 0x404040, 0, 0});
  TConfig dns;
  dns.Dns = "10.0.0.53";
  SaveDns(dns);
  TFontSettings stored;
  stored.Name = "DejaVu Sans";
  stored.SetSize(12);
  stored.fsItalic = true;
  SaveFont(stored);
  {
    TKeyStore reg;
    reg.OpenKey(std::string(kRootKey) + "\\LCD");
    ASSERT_TRUE(reg.DeleteValue("PixelOff"));
  }
  bool firstSetup = false;
  AnswerNextDialog(
      [&](QDialog*) {
        firstSetup = Form->Dialogs.SetupDlg->FirstSetup();
        TDialogAccess::OKBtn(*Form->Dialogs.SetupDlg)->click();
      },
      TClose::ByFunction);
  OpenForm();
  EXPECT_TRUE(firstSetup);
  TFontSettings saved;
  ASSERT_TRUE(LoadFont(saved));
  EXPECT_EQ(saved, stored);
  EXPECT_TRUE(Form->TextMemo->font().italic());
  EXPECT_EQ(Form->TextMemo->font().family(), "DejaVu Sans");
  TConfig config;
  EXPECT_FALSE(LoadLcdColors(config));
  EXPECT_EQ(config.Border, 0x0000FF);
  EXPECT_EQ(config.BackGround, 0x00FF00);
  EXPECT_EQ(config.PixelOn, 0xFF0000);
  EXPECT_EQ(config.PixelOff, 0x808080);  // the default took the missing one's place
  LoadDns(config);
  EXPECT_EQ(config.Dns, "10.0.0.53");
  ASSERT_EQ(StoredProfiles().size(), 1u);
  EXPECT_EQ(StoredProfiles()[0].Auth, kAdminSecret);
}

TEST_F(MainFormTest, SetupOkSavesTheChangeAndResetsTheConsole) {
  StartSim();
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  Form->HldsText("kept until the reset", true, false);
  int tabOnOpen = -1;
  AnswerNextDialog(
      [&](QDialog*) {
        TSetupDlg* setup = Form->Dialogs.SetupDlg;
        tabOnOpen = TDialogAccess::TabControl(*setup)->currentIndex();
        TDialogAccess::PortEdit(*setup)->setText(QString::number(Sim->Port()));
        TDialogAccess::OKBtn(*setup)->click();
      },
      TClose::ByFunction);
  Run(Form->Act().DoSetup);
  EXPECT_EQ(tabOnOpen, 0);
  EXPECT_EQ(StoredProfiles().at(0).PortName, std::to_string(Sim->Port()));
  // The reset offered to save the log (answered No), then cleared it.
  EXPECT_TRUE(
      Answers.Log.contains("confirm: Would you like to Save all Text from Server to File ?"));
  EXPECT_EQ(Form->TextMemo->LineCount(), 0);
  ConnectAndWaitForInit();
}

TEST_F(MainFormTest, ProfileDeletedInSetupLeavesTheModList) {
  WriteStore({Profile("cstrike", 1, kUserSecret), Profile("valve", 2, kAdminSecret)}, 0);
  OpenForm();
  ASSERT_EQ(Form->ModCB->currentText(), "cstrike");
  AnswerNextDialog([&](QDialog*) { TDialogAccess::DelModBtn(*Form->Dialogs.SetupDlg)->click(); },
                   false);
  Run(Form->Act().DoSetup);
  ASSERT_EQ(Form->ModCB->count(), 1);
  EXPECT_EQ(Form->ModCB->itemText(0), "valve");
  ASSERT_EQ(Form->ModSettings().size(), 1u);
  EXPECT_EQ(Form->ModSettings()[0].ModName, "valve");
  ASSERT_EQ(StoredProfiles().size(), 1u);
}

// The profile chosen in the main window is deleted in the setup dialog, which closes with OK
// or Cancel: its connection ends, nothing is chosen, and no connection opens (to another
// profile either) until the operator chooses one.
TEST_F(MainFormTest, DeletingTheChosenProfileChoosesNothingAndConnectsNothing) {
  const struct {
    const char* Close;
    bool Accept;
  } cases[] = {{"OK", true}, {"Cancel", false}};
  StartSim();
  int valveConnections = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Close);
    WriteStore(
        {Profile("cstrike", Sim->Port(), kAdminSecret), Profile("valve", Sim->Port(), kUserSecret)},
        0);
    OpenForm();
    ASSERT_EQ(Form->ModCB->currentText(), "cstrike");
    ConnectAndWaitForInit();
    AnswerNextDialog([&](QDialog*) { TDialogAccess::DelModBtn(*Form->Dialogs.SetupDlg)->click(); },
                     c.Accept);
    Run(Form->Act().DoSetup);
    EXPECT_FALSE(Form->Hlds->Active());
    Tick(3);
    EXPECT_FALSE(Form->Hlds->Active());
    EXPECT_FALSE(Form->Link().Reconnect().KeepConnected);
    ASSERT_EQ(Form->ModCB->count(), 1);
    EXPECT_EQ(Form->ModCB->currentIndex(), -1);
    EXPECT_EQ(Form->Status().PanelText(0), "Not Connected");
    EXPECT_EQ(Count(SentLines(*Sim), kUserSecret), valveConnections);
    // The operator's choice connects.
    Form->ModCB->setCurrentIndex(0);
    emit Form->ModCB->activated(0);
    ConnectAndWaitForInit();
    ++valveConnections;
    ASSERT_TRUE(WaitFor([&] { return Count(SentLines(*Sim), kUserSecret) == valveConnections; }));
    Disconnect();
    Form.reset();
  }
}

TEST_F(MainFormTest, ChosenFontIsKeptWhenConfirmedAtClose) {
  struct Case {
    const char* name;
    QFont font;
    bool yes;
  };
  QFont boldUnderlined("DejaVu Sans");
  boldUnderlined.setPixelSize(15);
  boldUnderlined.setBold(true);
  boldUnderlined.setUnderline(true);
  QFont italicFixed("DejaVu Sans Mono");
  italicFixed.setPixelSize(13);
  italicFixed.setItalic(true);
  italicFixed.setFixedPitch(true);
  QFont struck("DejaVu Serif");
  struck.setPixelSize(17);
  struck.setStrikeOut(true);
  const std::vector<Case> cases = {
      {"bold and underlined", boldUnderlined, true},
      {"italic fixed pitch", italicFixed, true},
      {"answered No", struck, false},
  };
  WriteStore({Profile("valve", 1, kAdminSecret)});
  QFont expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenForm();
    if (c.yes) expected = c.font;
    Answers.FontAnswers = {c.font};
    Answers.ConfirmAnswers = {c.yes};
    Answers.Log.clear();
    ASSERT_TRUE(Run(Form->Act().DoSelectFont));
    EXPECT_TRUE(Form->Look->FontChanged());
    for (QWidget* w :
         {static_cast<QWidget*>(Form->TextMemo), static_cast<QWidget*>(Form->PlayerList->View())}) {
      EXPECT_EQ(w->font().family(), c.font.family());
      EXPECT_EQ(w->font().bold(), c.font.bold());
      EXPECT_EQ(w->font().italic(), c.font.italic());
    }
    Form->close();
    EXPECT_TRUE(Answers.Log.contains(kFontQuestion)) << Answers.Log.join('\n').toStdString();
    Form.reset();

    OpenForm();
    const QFont loaded = Form->TextMemo->font();
    if (c.yes) {
      EXPECT_EQ(loaded.family(), expected.family());
      EXPECT_EQ(loaded.pixelSize(), expected.pixelSize());
      EXPECT_EQ(loaded.bold(), expected.bold());
      EXPECT_EQ(loaded.italic(), expected.italic());
      EXPECT_EQ(loaded.underline(), expected.underline());
      EXPECT_EQ(loaded.strikeOut(), expected.strikeOut());
      EXPECT_EQ(loaded.fixedPitch(), expected.fixedPitch());
    } else {
      EXPECT_NE(loaded.family(), c.font.family());
      EXPECT_FALSE(loaded.strikeOut());
    }
    Form.reset();
  }
}

TEST_F(MainFormTest, ChosenFaceDecidesThePitchThatIsSaved) {
  // The font dialog hands over faces as the font database has them, without a pitch.
  struct Case {
    const char* family;
    int pitch;
  };
  const std::vector<Case> cases = {
      {"DejaVu Sans Mono", 2},  // fixed
      {"DejaVu Sans", 1},       // variable, after a fixed one
  };
  for (const Case& c : cases)
    if (!QFontDatabase::hasFamily(c.family)) GTEST_SKIP() << c.family << " is not installed";
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  EXPECT_EQ(Form->Look->CurrentFont().Pitch, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    Answers.FontAnswers = {QFontDatabase::font(c.family, "Book", 10)};
    ASSERT_TRUE(Run(Form->Act().DoSelectFont));
    EXPECT_EQ(Form->Look->CurrentFont().Pitch, c.pitch);
  }
  // The default font is at the screen's pixels per inch.
  EXPECT_EQ(Form->Look->CurrentFont().ppi, Form->logicalDpiY());
}

TEST_F(MainFormTest, NewWindowSizeIsKeptWhenConfirmedAtClose) {
  struct Case {
    const char* name;
    QSize resizeTo;  // empty: left as it is
    bool resetSize;
    bool yes;
    bool asked;
    QSize nextStart;
  };
  const QSize design(TMainForm::kDesignWidth, TMainForm::kDesignHeight);
  const std::vector<Case> cases = {
      {"unchanged", {}, false, true, false, design},
      {"resized, Yes", {700, 640}, false, true, true, {700, 640}},
      {"resized again, No", {650, 560}, false, false, true, {700, 640}},
      {"reset size", {}, true, true, true, design},
      {"design size kept", {}, false, true, false, design},
  };
  WriteStore({Profile("valve", 1, kAdminSecret)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenForm();
    if (!c.resizeTo.isEmpty()) Form->resize(c.resizeTo);
    if (c.resetSize) Run(Form->Act().DoResetSize);
    Answers.Log.clear();
    Answers.ConfirmAnswers = {c.yes};
    Form->close();
    EXPECT_EQ(Answers.Log.contains(kSizeQuestion), c.asked) << Answers.Log.join('\n').toStdString();
    Form.reset();
    OpenForm();
    EXPECT_EQ(Form->size(), c.nextStart);
    Form->close();  // the size it opened with: no question
    Form.reset();
  }
}

// An error during the start-up ends the start-up, not the close: the choice of profile is
// kept and a new window size is asked about.
TEST_F(MainFormTest, AStartUpErrorLeavesTheCloseSequenceWhole) {
  struct Case {
    const char* name;
    const char* value;  // stored at the root in the other type
    bool asInteger;
  };
  const std::vector<Case> cases = {
      {"name server stored as a number", "Dns", true},
      {"last profile stored as text", "LastMOD", false},
      {"window width stored as text", "WindowWidth", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TKeyStore reg;
      reg.DeleteKey("\\Software");
    }
    WriteStore({Profile("valve", 1, kAdminSecret), Profile("hl", 2, kAdminSecret)});
    {
      TKeyStore reg;
      reg.OpenKey(kRootKey);
      if (c.asInteger)
        reg.WriteInteger(c.value, 7);
      else
        reg.WriteString(c.value, "seven");
    }
    Answers.Log.clear();
    Form = std::make_unique<TTestMainForm>();
    Form->CreateDialogs();
    Form->Timer->stop();
    Form->show();
    ASSERT_TRUE(WaitFor([this] { return !Errors().isEmpty(); }));
    EXPECT_FALSE(Form->Started);
    Form->ModCB->setCurrentIndex(1);  // nothing when the profiles were not loaded
    Form->resize(700, 640);
    Answers.ConfirmAnswers = {true};
    Form->close();
    EXPECT_TRUE(Answers.Log.contains(kSizeQuestion)) << Answers.Log.join('\n').toStdString();
    TKeyStore reg;
    ASSERT_TRUE(reg.OpenKey(kRootKey, false));
    EXPECT_EQ(reg.ReadInteger("LastMOD"), Form->ModCB->currentIndex());
    EXPECT_EQ(reg.ReadInteger("WindowWidth"), 700);
    EXPECT_EQ(reg.ReadInteger("WindowHeight"), 640);
    Form.reset();
  }
}

// A window closed before its start-up began has loaded nothing, and so keeps nothing.
TEST_F(MainFormTest, AWindowClosedBeforeItsStartUpKeepsNothing) {
  WriteStore({Profile("valve", 1, kAdminSecret), Profile("hl", 2, kAdminSecret)}, 1);
  Form = std::make_unique<TTestMainForm>();
  Form->CreateDialogs();
  Form->Timer->stop();
  Form->resize(700, 640);
  Form->close();
  EXPECT_EQ(Answers.Log, QStringList{});
  EXPECT_EQ(LoadLastMod(2), 1);
  TConfig size;
  LoadWindowSize(size);
  EXPECT_EQ(size.WindowWidth, TMainForm::kDesignWidth);
}

TEST(MainFormPanes, AQuarterOfTheListPanelIsTheLeastEitherPaneGets) {
  struct Case {
    int client, list;
    TPaneLayout want;
  };
  const int handle = 3;
  const std::vector<Case> cases = {
      {200, 100, {50, 100}},  // both panes large enough
      {200, 40, {50, 50}},    // the player list grows to a quarter
      {200, 160, {50, 150}},  // the text log would be too low: the list takes three quarters
      {590, 224, {147, 224}},
  };
  for (const Case& c : cases) {
    const TPaneLayout got = TWindowLook::PaneLayout(c.client, c.list, handle);
    EXPECT_EQ(got.MinPane, c.want.MinPane) << c.client << "/" << c.list;
    EXPECT_EQ(got.ListHeight, c.want.ListHeight) << c.client << "/" << c.list;
  }
}

TEST_F(MainFormTest, ShrinkingTheWindowKeepsBothPanesUsable) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  OpenForm();
  EXPECT_EQ(Form->Splitter->sizes().at(0), TMainForm::kListDesignHeight);
  Form->resize(TMainForm::kDesignWidth, 400);
  ASSERT_TRUE(WaitFor([this] { return Form->height() == 400; }));
  const QList<int> sizes = Form->Splitter->sizes();
  EXPECT_GE(sizes.at(0), Form->Look->SplitterMinSize());
  EXPECT_GE(sizes.at(1), Form->Look->SplitterMinSize());
  EXPECT_EQ(Form->Look->SplitterMinSize(), Form->ListPanel->contentsRect().height() / 4);
  EXPECT_FALSE(Form->Splitter->childrenCollapsible());
}

TEST_F(MainFormTest, StoredFontAttributesReachTheLogAndTheList) {
  WriteStore({Profile("valve", 1, kAdminSecret)});
  TFontSettings stored;
  stored.Name = "DejaVu Sans Mono";
  stored.CharSet = 0;
  stored.Color = 0x0000FF;  // red in the stored layout
  stored.Pitch = 2;
  stored.ppi = 96;
  stored.SetSize(12);  // 16 pixels at 96 pixels per inch
  stored.fsItalic = true;
  SaveFont(stored);
  OpenForm();
  for (QWidget* w :
       {static_cast<QWidget*>(Form->TextMemo), static_cast<QWidget*>(Form->PlayerList->View())}) {
    EXPECT_EQ(w->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(w->font().pixelSize(), 16);
    EXPECT_TRUE(w->font().italic());
    EXPECT_FALSE(w->font().bold());
    EXPECT_EQ(w->palette().color(QPalette::Text), QColor(255, 0, 0));
  }
  // What has no counterpart on the screen is kept for the next save.
  EXPECT_EQ(Form->Look->CurrentFont().CharSet, 0);
  EXPECT_EQ(Form->Look->CurrentFont().Pitch, 2);
  EXPECT_EQ(Form->Look->CurrentFont().Size(), 12);
}

TEST(MainFormFont, NegativeHeightIsTheCharacterAndPositiveTheWholeCell) {
  TFontSettings f;
  f.Name = "DejaVu Sans";
  f.Height = -16;
  EXPECT_EQ(TWindowLook::FontFromSettings(f).pixelSize(), 16);
  // A cell height counts the leading too, so its characters come out smaller and the cell
  // they make is no higher than asked.
  f.Height = 16;
  const QFont cell = TWindowLook::FontFromSettings(f);
  EXPECT_LT(cell.pixelSize(), 16);
  EXPECT_LE(QFontMetrics(cell).height(), 17);
}
