// The state query: one request (code 231) naming an object and what is
// asked about it, answered by a reply whose fields each caller reads.
#pragma once

#include <cstdint>

#include "link/link.h"

namespace cx {

// Sends the state query for object and selector and waits for its reply,
// left in reply. Reports nothing.
bool AskState(int32_t object, int32_t selector, ReplyRecord& reply);

// A server angle in the caller's unit: DegreesOut in degree mode, the
// radians unchanged otherwise.
double AngleOut(double radians);

}  // namespace cx
