// Qt's messages in cxsim's log: each one line on standard error,
// "cxsim: Qt warning: TEXT" (debug, info, warning, error or fatal), so that
// they read like cxsim's own and name how grave they are. Qt's logging rules
// (QT_LOGGING_RULES) still choose which are made.
#pragma once

namespace cxsim::view {

// Installs the route; before the process's Qt application is made, from any
// thread. Once is enough; more calls change nothing.
void RouteQtMessagesToLog();

}  // namespace cxsim::view
