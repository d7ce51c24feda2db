// Result codes and the one routine that announces a failure.
#pragma once

#include <cstdint>

namespace cx {

constexpr int32_t kOk = 0;
constexpr int32_t kCannotProcess = 28;
constexpr int32_t kCannotConnect = 34;
constexpr int32_t kPluginNotFound = 35;

// Posts the code to the error window (parameters 0 and code), then calls the
// error callback with it; returns the code.
int32_t ReportError(int32_t code);

}  // namespace cx
