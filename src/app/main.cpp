// Program start of the console: the settings folder, the error handler, the main window and
// every dialog in their fixed order, then the message loop.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/main_form.h"
#include "core/app_error.h"
#include "settings/key_store.h"
#include "widgets/app_icon.h"
#include "widgets/prompt.h"

namespace {

const char* kUsage =
    "Usage: brindlecast [--settings DIR] [--help] [--version]\n"
    "  --settings DIR  keep the settings in DIR (also BRINDLECAST_SETTINGS)\n"
    "  --help          show this text\n"
    "  --version       show the version\n";

struct TOptions {
  bool ConnectOnStart = false;
  std::string Screenshot;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  args = TKeyStore::TakeFolderArgument(args);
  TOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("Brindlecast %s\n", kSettingsVersion);
      return 0;
    }
    // Hidden options of the demo: connect at once, and grab the window once players show
    // (with all server text asked for).
    if (a == "--connect-on-start") {
      options.ConnectOnStart = true;
    } else if (a == "--screenshot" && i + 1 < args.size()) {
      options.Screenshot = args[++i];
      options.ConnectOnStart = true;
    }
  }

  QApplication app(argc, argv);
  // No display name: the desktop would add it to every caption ("Setup — Brindlecast");
  // message boxes take the application name as their title all the same.
  QApplication::setApplicationName("Brindlecast");
  QApplication::setApplicationVersion(kSettingsVersion);
  // The desktop matches the windows to the installed entry (and its icon) by this name.
  QGuiApplication::setDesktopFileName("org.velmarch.Brindlecast");
  QApplication::setWindowIcon(AppIcon());
  SetApplicationErrorHandler(
      [](const std::string& text) { Prompt().Error(QString::fromLatin1(text)); });

  // The main window first, then every dialog; all of them live until the program ends.
  TMainForm form;
  form.CreateDialogs();

  if (options.ConnectOnStart) {
    // Once the start-up sequence has selected the last-used profile.
    form.OnStarted = [&form] { form.Execute(form.DoConnect); };
  }
  if (!options.Screenshot.empty()) {
    const QString file = QString::fromLocal8Bit(options.Screenshot.c_str());
    auto taken = std::make_shared<bool>(false);
    form.OnUserListShown = [&form, file, taken] {
      if (*taken) return;
      *taken = true;
      // Ask for all server text, so that the picture shows the log in its colours, and let
      // the status panel, the list and the log paint before the window is grabbed.
      form.Execute(form.DoGetText);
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
