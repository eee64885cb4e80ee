// Program start of the console: the settings folder, the error handler, the main window and
// every dialog in their fixed order, then the message loop.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "console/main_form.h"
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
  parser.addOptions({settings, keyFile, noHistory, help, version, connect, screenshot});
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
  options.ConnectOnStart = parser.isSet(connect) || parser.isSet(screenshot);
  options.Screenshot = parser.value(screenshot).toLocal8Bit().toStdString();
  return -1;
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

  form.show();
  return QApplication::exec();
}
