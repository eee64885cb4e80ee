// SPDX-License-Identifier: GPL-3.0-or-later
// Program start of the console: the settings folder, the error handler, the main window and
// every dialog in their fixed order, then the message loop.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "console/history_viewer.h"
#include "console/main_form.h"
#include "console/servers_window.h"
#include "core/app_error.h"
#include "history/history_store.h"
#include "settings/core/store_key.h"
#include "settings/key_store.h"
#include "widgets/app_icon.h"
#include "widgets/prompt.h"

namespace {

struct TOptions {
  bool ConnectOnStart = false;
  bool NoHistory = false;
  std::string Screenshot;
  std::string HistoryShot;
  std::string ServersShot;
};

// A fault of the command line: said on standard error with the usage hint, exit code 2.
int UsageError(const QString& message) {
  std::fprintf(stderr, "brindlecast: %s\nTry 'brindlecast --help' for more information.\n",
               message.toLocal8Bit().constData());
  return 2;
}

// Reads the command line before any window exists, so that a fault in it, or a settings
// folder that cannot serve, ends the program with a message instead of an unusable window.
// Returns the exit code when the program ends here, or -1 when it goes on.
int ParseCommandLine(int argc, char** argv, TOptions& options) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Brindlecast: the console of Half-Life game servers run by a quorrad daemon.");
  const QCommandLineOption settings(
      "settings", "Keep the settings in <dir> (also $BRINDLECAST_SETTINGS).", "dir");
  const QCommandLineOption keyFile(
      "key-file",
      "Keep the settings key in the key file beside the settings, not in the desktop's keyring "
      "(for machines without a desktop).");
  const QCommandLineOption noHistory(
      "no-history",
      "Keep no history file for this run: no audit trail of the commands sent, no history of "
      "the players seen, the Say and Execute lines remembered for this session only.");
  const QCommandLineOption help({"h", "help"}, "Show this text.");
  const QCommandLineOption version("version", "Show the program's name and version.");
  // Options of the demo: connect at once, and grab the window once players show.
  QCommandLineOption connect("connect-on-start", "Connect to the last-used profile at start.");
  connect.setFlags(QCommandLineOption::HiddenFromHelp);
  QCommandLineOption screenshot("screenshot", "Save a picture of the window to <file>.", "file");
  screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
  // And of Options > History... once players show: its Actions tab to <file>, its Players
  // tab with the player of the newest kick selected to <file> with "-players" before its
  // extension.
  QCommandLineOption historyShot("screenshot-history",
                                 "Save pictures of Options > History... to <file>.", "file");
  historyShot.setFlags(QCommandLineOption::HiddenFromHelp);
  // And of Options > Servers... over the main window, once every row has heard from its
  // daemon (or 15 s passed): the whole screen to <file>.
  QCommandLineOption serversShot("screenshot-servers",
                                 "Save a picture of Options > Servers... to <file>.", "file");
  serversShot.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOptions(
      {settings, keyFile, noHistory, help, version, connect, screenshot, historyShot, serversShot});
  if (!parser.parse(args)) return UsageError(parser.errorText());
  if (parser.isSet(help)) {
    // Without an application object the parser does not know the program's name.
    QString text = parser.helpText();
    text.replace("<executable_name>", "brindlecast");
    // On a line of its own, so that the help's wrapping never breaks the folder's name.
    text += QString::fromStdString("\nDefault settings folder:\n  " + TKeyStore::DefaultFolder() +
                                   "\n");
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("Brindlecast %s\n", BRINDLECAST_VERSION);
    return 0;
  }
  if (!parser.positionalArguments().isEmpty())
    return UsageError("unexpected argument '" + parser.positionalArguments().first() + "'");
  if (parser.isSet(settings)) {
    const QString dir = parser.value(settings);
    if (dir.isEmpty()) return UsageError("--settings needs the folder of the settings");
    TKeyStore::SetFolder(dir.toLocal8Bit().toStdString());
  }
  const std::string problem = TKeyStore::FolderProblem();
  if (!problem.empty()) {
    std::fprintf(stderr, "brindlecast: %s\n", problem.c_str());
    return 2;
  }
  if (parser.isSet(keyFile)) SetKeyFileForced(true);
  options.NoHistory = parser.isSet(noHistory);
  options.ConnectOnStart = parser.isSet(connect) || parser.isSet(screenshot) ||
                           parser.isSet(historyShot) || parser.isSet(serversShot);
  options.Screenshot = parser.value(screenshot).toLocal8Bit().toStdString();
  options.HistoryShot = parser.value(historyShot).toLocal8Bit().toStdString();
  options.ServersShot = parser.value(serversShot).toLocal8Bit().toStdString();
  return -1;
}

// SIGTERM, SIGINT and SIGHUP ask the program to stop: the handler only writes a byte into this
// pipe, and the event loop, which reads its other end, ends the window as a close does.
int StopPipe[2] = {-1, -1};

extern "C" void TellStop(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(StopPipe[1], &byte, 1);
  errno = saved;
}

bool CatchStopSignals() {
  if (::pipe2(StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = TellStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return true;
}

// The demo's pictures of the history viewer: once players show, Options > History... as
// the menu opens it, a picture of its Actions tab, then of its Players tab with the first
// player of the newest kick selected; the program ends with exit code 1 when a picture
// could not be saved.
void ShootHistory(TMainForm& form, const QString& file) {
  QString players = file;
  const qsizetype dot = players.lastIndexOf('.');
  players.insert(dot > players.lastIndexOf('/') ? dot : players.size(), "-players");
  auto taken = std::make_shared<bool>(false);
  form.OnUserListShown = [&form, file, players, taken] {
    if (*taken) return;
    *taken = true;
    const auto save = [](QWidget* w, const QString& name) {
      if (w->grab().save(name, "PNG")) return true;
      std::fprintf(stderr, "brindlecast: cannot write %s\n", name.toLocal8Bit().constData());
      return false;
    };
    // The tables seen so far are in the history then; the menu entry writes what waits.
    QTimer::singleShot(2000, &form, [&form, file, players, save] {
      form.ExecuteAction("DoHistory");
      THistoryViewer* viewer = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = dynamic_cast<THistoryViewer*>(w); v && v->isVisible()) viewer = v;
      if (!viewer) {
        std::fprintf(stderr, "brindlecast: Options > History... showed no viewer\n");
        QApplication::exit(1);
        return;
      }
      // Large enough for the columns' texts, within the demo's screen, each column as wide
      // as its texts (as an operator would drag them).
      viewer->resize(1260, 680);
      QTimer::singleShot(1500, viewer, [viewer, file, players, save] {
        viewer->ActionsView->resizeColumnsToContents();
        const bool actions = save(viewer, file);
        // The player of the newest kick, as the actions show him, else the first one.
        const auto column = [](const THistoryPageModel* m, const char* header) {
          for (std::size_t c = 0; c < m->Columns().size(); ++c)
            if (m->Columns()[c].Header == header) return static_cast<int>(c);
          return -1;
        };
        const THistoryPageModel* a = viewer->Actions;
        const int kind = column(a, "Kind"), name = column(a, "Player"), won = column(a, "WON ID");
        const int address = column(a, "Address"), number = column(a, "U.Nr.");
        int kick = -1;
        for (int row = 0; kind >= 0 && row < a->rowCount(); ++row)
          if (a->Cell(row, kind) == "kick" && (kick < 0 || a->Cell(row, 0) > a->Cell(kick, 0)))
            kick = row;
        if (kick >= 0 && name >= 0 && won >= 0 && address >= 0 && number >= 0) {
          TUserInfo target;
          target.UserName = a->Cell(kick, name);
          target.WonId = a->Cell(kick, won);
          target.UserIp = a->Cell(kick, address);
          target.UserId = a->Cell(kick, number);
          viewer->ShowPlayer(target);
        } else {
          viewer->Tabs->setCurrentWidget(viewer->PlayersView->parentWidget());
          viewer->PlayersView->selectRow(0);
        }
        viewer->PlayersView->setFocus();
        viewer->PlayersView->resizeColumnsToContents();
        viewer->PlayersView->horizontalScrollBar()->setValue(0);
        QTimer::singleShot(1500, viewer, [viewer, players, save, actions] {
          const bool ok = save(viewer, players) && actions;
          QApplication::exit(ok ? 0 : 1);
        });
      });
    });
  };
}

void ShootServers(TMainForm& form, const QString& file) {
  auto taken = std::make_shared<bool>(false);
  form.OnUserListShown = [&form, file, taken] {
    if (*taken) return;
    *taken = true;
    form.ExecuteAction("DoServers");
    TServersWindow* window = form.findChild<TServersWindow*>();
    if (!window) {
      std::fprintf(stderr, "brindlecast: Options > Servers... showed no window\n");
      QApplication::exit(1);
      return;
    }
    // Below the main window's status panel, wide enough for every column, on the demo's screen.
    window->resize(1240, 370);
    window->move(20, form.geometry().top() + 300);
    auto waited = std::make_shared<int>(0);
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, file, waited, poll] {
      const TServersModel* m = window->Model();
      bool settled = true;
      for (int r = 0; r < m->rowCount(); ++r) {
        const TWatchState state = m->RowState(r);
        const bool hasMap = !m->data(m->index(r, TServersModel::ColMap)).toString().isEmpty();
        if (state == TWatchState::Connecting || (state == TWatchState::Up && !hasMap))
          settled = false;
      }
      if (!settled && ++*waited < 30) return;
      poll->stop();
      if (auto* view = window->findChild<QTableView*>("ServersView"))
        view->resizeColumnsToContents();
      QTimer::singleShot(1000, window, [file] {
        const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG");
        if (!ok)
          std::fprintf(stderr, "brindlecast: cannot write %s\n", file.toLocal8Bit().constData());
        QApplication::exit(ok ? 0 : 1);
      });
    });
    poll->start(500);
  };
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  const int ended = ParseCommandLine(argc, argv, options);
  if (ended >= 0) return ended;

  // The settings key is looked up now, once: the keyring may ask the operator to unlock it,
  // and the window must never wait on it once shown. Where the key lives is noted on
  // standard error; what the operator should see at once waits for the start-up notices.
  try {
    const TKeySettled key = PrepareStoreKey(true);
    if (!key.Notice.empty()) {
      std::fprintf(stderr, "brindlecast: %s\n", key.Notice.c_str());
      if (key.Alert) TKeyStore::AddStartupNotice(key.Notice);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindlecast: %s\n", e.what());
    return 2;
  }

  QApplication app(argc, argv);
  // No display name: the desktop would add it to every caption ("Setup — Brindlecast");
  // message boxes take the application name as their title all the same.
  QApplication::setApplicationName("Brindlecast");
  QApplication::setApplicationVersion(BRINDLECAST_VERSION);
  // The desktop matches the windows to the installed entry (and its icon) by this name.
  QGuiApplication::setDesktopFileName("org.velmarch.Brindlecast");
  QApplication::setWindowIcon(AppIcon());
  SetApplicationErrorHandler(
      [](const std::string& text) { Prompt().Error(QString::fromLatin1(text)); });

  // The main window first, then every dialog; all of them live until the program ends.
  TMainForm form;
  form.CreateDialogs();

  // Told to stop, the window closes without asking anything (nobody may be there to answer):
  // the history is written, the last MOD saved, and the program ends with exit code 0, also
  // from inside a dialog's loop.
  std::unique_ptr<QSocketNotifier> stopNotifier;
  bool stopped = false;
  if (CatchStopSignals()) {
    stopNotifier = std::make_unique<QSocketNotifier>(StopPipe[0], QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &form, [&form, &stopped] {
      char drain[64];
      while (::read(StopPipe[0], drain, sizeof drain) > 0) {
      }
      stopped = true;
      form.CloseAskingNothing();
      QApplication::exit(0);
    });
  }
  // The audit trail and the player history, in the data folder.
  if (options.NoHistory)
    form.KeepNoHistory();
  else
    form.UseHistory(THistoryStore::DefaultFile());

  if (options.ConnectOnStart) {
    // Once the start-up sequence has selected the last-used profile.
    form.OnStarted = [&form] { form.ExecuteAction("DoConnect"); };
  }
  if (!options.Screenshot.empty()) {
    const QString file = QString::fromLocal8Bit(options.Screenshot.c_str());
    auto taken = std::make_shared<bool>(false);
    form.OnUserListShown = [&form, file, taken] {
      if (*taken) return;
      *taken = true;
      // Ask for all server text, so that the picture shows the log in its colours, and let
      // the status panel, the list and the log paint before the window is grabbed.
      form.ExecuteAction("DoGetText");
      QTimer::singleShot(9000, &form, [&form, file] {
        if (!form.grab().save(file, "PNG"))
          std::fprintf(stderr, "brindlecast: cannot write %s\n", file.toLocal8Bit().constData());
        QApplication::quit();
      });
    };
  }

  if (!options.HistoryShot.empty())
    ShootHistory(form, QString::fromLocal8Bit(options.HistoryShot.c_str()));

  if (!options.ServersShot.empty())
    ShootServers(form, QString::fromLocal8Bit(options.ServersShot.c_str()));

  form.show();
  // Stopped while the start-up sequence still ran (in the first run's setup dialog).
  if (stopped) return 0;
  return QApplication::exec();
}
