// SPDX-License-Identifier: GPL-3.0-or-later
// The window's history side on its own, without the window: the Say and Execute lines of each
// MOD profile walked this session and read back from the history file, the chosen profile's
// access string kept nowhere, a console that keeps no history, and the text logs that sessions
// ended without closing left behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWidget>

#include "console/window_history.h"
#include "history/history_link.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "scripted_prompt.h"
#include "settings/settings_ops.h"
#include "widgets/log_store.h"

namespace {
using TLine = TCommandBar::TLine;

class WindowHistory : public ::testing::Test {
 protected:
  // A history made on first use goes to the data folder: the test's own.
  void SetUp() override {
    qputenv("XDG_DATA_HOME", Dir.filePath("data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", Dir.filePath("cache").toLocal8Bit());
  }

  // A history on fresh parts; the chosen profile is whatever Chosen points at.
  std::unique_ptr<TWindowHistory> Make() {
    Bar = std::make_unique<TCommandBar>(&Window);
    TWindowHistory::TParts parts;
    parts.Window = &Window;
    parts.Hlds = &Hlds;
    parts.CommandBar = Bar.get();
    parts.StatusBar = &StatusBar;
    parts.ChosenProfile = [this] { return Chosen; };
    return std::make_unique<TWindowHistory>(parts);
  }
  // Chooses the profile, as the MOD list does.
  void Choose(TWindowHistory& history, const TSettings* profile) {
    Chosen = profile;
    history.LoadCommands();
  }

  QTemporaryDir Dir;
  const std::string File = Dir.filePath("history.db").toStdString();
  TScriptedPrompt Answers;
  QWidget Window;
  QStatusBar StatusBar;
  THlds Hlds;
  std::unique_ptr<TCommandBar> Bar;
  const TSettings* Chosen = nullptr;
  TSettings Valve = Profile("valve", "s3cret");
  TSettings Cstrike = Profile("cstrike", "");

 private:
  static TSettings Profile(const std::string& name, const std::string& auth) {
    TSettings p;
    p.ModName = name;
    p.Auth = auth;
    return p;
  }
};

TEST_F(WindowHistory, EachProfileWalksItsOwnLinesAndTheFileKeepsThemForTheNextRun) {
  {
    const auto history = Make();
    history->Use(File);
    ASSERT_NE(history->Link(), nullptr);
    EXPECT_EQ(&history->Link()->Recorder(), history->Recorder());
    Choose(*history, &Valve);
    history->KeepCommand(TLine::Exec, "status");
    history->KeepCommand(TLine::Exec, "echo s3cret");  // the profile's access string
    history->KeepCommand(TLine::Exec, "rcon_password other");
    Choose(*history, &Cstrike);
    EXPECT_EQ(Bar->Lines(TLine::Exec), QStringList{});
    history->KeepCommand(TLine::Say, "gl hf");
    Choose(*history, &Valve);
    EXPECT_EQ(Bar->Lines(TLine::Exec), (QStringList{"status", "rcon_password other"}));
    EXPECT_EQ(Bar->Lines(TLine::Say), QStringList{});
    Choose(*history, nullptr);
    EXPECT_EQ(Bar->Lines(TLine::Exec), QStringList{});
    history->HandOver();
  }
  {
    THistoryStore store(File);
    EXPECT_EQ(store.Commands("valve", "exec"), std::vector<std::string>{"status"});
    EXPECT_EQ(store.Commands("cstrike", "say"), std::vector<std::string>{"gl hf"});
  }
  const auto again = Make();
  again->Use(File);
  Choose(*again, &Cstrike);
  EXPECT_EQ(Bar->Lines(TLine::Say), QStringList{"gl hf"});
  Choose(*again, &Valve);
  EXPECT_EQ(Bar->Lines(TLine::Exec), QStringList{"status"});
  EXPECT_TRUE(Answers.Log.isEmpty()) << Answers.Log.join('\n').toStdString();
}

TEST_F(WindowHistory, WithoutAHistoryLinesAreWalkedOnlyAndTheViewerSaysSo) {
  const auto history = Make();
  history->Use(File);
  history->KeepNone();
  EXPECT_EQ(history->Recorder(), nullptr);
  EXPECT_EQ(history->Link(), nullptr);
  EXPECT_EQ(history->TeamForwarder(), nullptr);
  Choose(*history, &Valve);
  history->KeepCommand(TLine::Say, "hello");
  EXPECT_EQ(Bar->Lines(TLine::Say), QStringList{"hello"});
  EXPECT_EQ(history->ShowViewer(), nullptr);
  Choose(*history, nullptr);
  history->ClearCommands();
  EXPECT_EQ(Answers.Log,
            (QStringList{"notice: This console keeps no history.",
                         "notice: Choose a MOD profile first: the history is kept per profile."}));
}
// Each text log left behind is told once, with where it lies now.
TEST_F(WindowHistory, TheTextLogsLeftBehindAreToldOnceWhereTheyLie) {
  const QDir folder(TLogStore::SessionFolder());
  ASSERT_TRUE(folder.mkpath("."));
  for (const char* name : {"session-a-0.log", "session-b-0.log"}) {
    QFile f(folder.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("L the text before the crash\n");
  }
  TWindowHistory::ShowTextLeftBehind();
  TWindowHistory::ShowTextLeftBehind();
  EXPECT_EQ(Answers.Log, QStringList{"notice: The text logs of sessions that ended without closing "
                                     "are kept, as plain text, in " +
                                     folder.filePath("left-a-0.log") + ", " +
                                     folder.filePath("left-b-0.log") + "."});
}
}  // namespace
