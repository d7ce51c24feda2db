// CaelixRemoteConsole: binds libcxplugin first, then runs the window, or
// the terminal mode with --terminal or when there is no display.
//
//   CaelixRemoteConsole [--host H] [--port P] [--name N] [--connect] [--screenshot FILE]
//   CaelixRemoteConsole --terminal [--host H] [--port P] [--name N]
//
// In the window, --host, --port and --name fill the connection edits,
// --connect checks "Connect To Caelix" at start as the operator would, and
// --screenshot saves the window's picture (PNG) to FILE as it closes.
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPixmap>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_library.h"
#include "binding.h"
#include "qt_window.h"
#include "terminal_view.h"

namespace {

constexpr char kProgram[] = "CaelixRemoteConsole";

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// A display someone can see and answer: an X or Wayland server, unless Qt
// is told to draw off screen.
bool OperatorDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) return false;
  return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
}

// Whether Qt can make the window at all: on a display, or on a platform
// named explicitly (offscreen drawing included).
bool WindowPossible() { return OperatorDisplay() || EnvironmentSet("QT_QPA_PLATFORM"); }

bool HasArgument(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i) {
    if (wanted == argv[i]) return true;
  }
  return false;
}

// A start-up failure: on standard error always, and in a message box when
// an operator is looking at a display. Makes the application object for the
// box when there is none yet.
int StartupError(int argc, char** argv, const std::string& message) {
  std::cerr << kProgram << ": " << message << std::endl;
  if (OperatorDisplay()) {
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>(kProgram), nullptr};
    std::optional<QApplication> app;
    if (!QApplication::instance()) app.emplace(qtArgc, qtArgv);
    QMessageBox::critical(nullptr, QString::fromLatin1(kProgram), QString::fromStdString(message));
  }
  return 1;
}

constexpr char kUsage[] =
    "usage: CaelixRemoteConsole [--host H] [--port P] [--name N] [--connect] [--screenshot FILE]\n"
    "       CaelixRemoteConsole --terminal [--host H] [--port P] [--name N]\n";

int Usage(const std::string& error) {
  std::cerr << kProgram << ": " << error << "\n" << kUsage;
  return 2;
}

// Saves the window's picture just before it closes, while it is still shown.
class ScreenshotOnClose final : public QObject {
 public:
  ScreenshotOnClose(QWidget& window, QString file) : window_(window), file_(std::move(file)) {
    window.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Close && !file_.isEmpty()) {
      if (!window_.grab().save(file_, "PNG")) {
        std::cerr << kProgram << ": cannot save the screenshot to " << file_.toStdString() << std::endl;
      }
      file_.clear();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& window_;
  QString file_;
};

struct WindowOptions {
  bool connect = false;
  std::string screenshot;
};

// Takes the window's own options out of argv; the rest are the connection
// options the terminal mode reads as well.
bool TakeWindowOptions(int& argc, char** argv, WindowOptions& options, std::string& error) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--connect") {
      options.connect = true;
    } else if (arg == "--screenshot") {
      if (i + 1 >= argc) {
        error = "--screenshot needs a file name";
        return false;
      }
      options.screenshot = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  for (std::size_t i = 0; i < rest.size(); ++i) argv[i] = rest[i];
  argc = static_cast<int>(rest.size());
  argv[argc] = nullptr;
  return true;
}

int RunWindow(int argc, char** argv, cxconsole::ConsoleLibrary& library) {
  WindowOptions windowOptions;
  cxconsole::TerminalOptions connection;
  std::string error;
  if (!TakeWindowOptions(argc, argv, windowOptions, error) ||
      !cxconsole::ParseTerminalOptions(argc, argv, connection, error)) {
    return Usage(error);
  }
  // Qt sees only the program's name: its platform plug-ins would take
  // options such as -name or -display out of argv (the X one even from
  // "--name N"), so the options would not mean what they mean in the
  // terminal mode.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);

  cxconsole::ConsoleWindow window(library);
  if (!window.channelReady()) return StartupError(argc, argv, "cannot create the notification channel");
  window.SetConnectionTexts(connection.host, connection.port, connection.name);
  ScreenshotOnClose screenshot(window, QString::fromStdString(windowOptions.screenshot));
  window.show();
  if (windowOptions.connect) window.ClickConnect();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (HasArgument(argc, argv, "--help")) {
    std::cout << kUsage;
    return 0;
  }

  // The library is bound before anything else exists; a missing file or
  // function ends the program here.
  CxApi api;
  std::string bindError;
  if (!BindLibrary(api, bindError, DefaultBindPaths(argv[0]))) return StartupError(argc, argv, bindError);
  cxconsole::ApiLibrary library(api);

  if (HasArgument(argc, argv, "--terminal") || !WindowPossible()) {
    cxconsole::TerminalOptions options;
    std::string error;
    if (!cxconsole::ParseTerminalOptions(argc, argv, options, error)) return Usage(error);
    return cxconsole::RunTerminal(library, options, STDIN_FILENO, std::cout, std::cerr);
  }
  return RunWindow(argc, argv, library);
}
