#include "qt_log.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace cxsim::view {
namespace {

const char* LevelWord(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "debug";
    case QtInfoMsg:
      return "info";
    case QtWarningMsg:
      return "warning";
    case QtCriticalMsg:
      return "error";
    case QtFatalMsg:
      return "fatal";
  }
  return "message";
}

void ToLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Without XDG_RUNTIME_DIR (a service, a container, a CI job) Qt takes a
  // replacement runtime directory, as the XDG base directory rules ask, and
  // says so. cxsim keeps nothing there (Qt only looks in it for a sandbox's
  // marker file), so the notice tells its user nothing to act on. A runtime
  // directory that is set but unusable is still warned about.
  if (type == QtWarningMsg && message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  // Qt's own lines name the category, where it is not the default one.
  std::string line = std::string("cxsim: Qt ") + LevelWord(type) + ": ";
  if (context.category && std::strcmp(context.category, "default") != 0) line += std::string(context.category) + ": ";
  // One write per message, so that lines of other threads do not interleave.
  line += message.toStdString() + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void RouteQtMessagesToLog() {
  static std::once_flag once;
  std::call_once(once, [] { qInstallMessageHandler(&ToLog); });
}

}  // namespace cxsim::view
