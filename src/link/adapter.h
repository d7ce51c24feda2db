// The plug-in adapter of the in-process mode: relays the host's command
// texts to a user plug-in library named by the first of them.
#pragma once

#include <cstdint>

namespace cx {

// Hooks the adapter to the command and disconnect callbacks, forgets any
// earlier user plug-in and waits for the name of the next. Returns 0.
int32_t StartAdapter();

}  // namespace cx
