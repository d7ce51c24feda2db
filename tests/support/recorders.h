// Recorders for the library's callbacks, and a reset of the library's
// module-wide state between tests. The callbacks carry no user data, so the
// recorders are module-wide too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cxplugin.h"
#include "support/window.h"

namespace cxtest {

// One entry per call, in call order; safe to fill from any thread.
class CallLog {
 public:
  void Add(int32_t value);
  std::vector<int32_t> Values() const;
  std::size_t Count() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<int32_t> values_;
};

extern CallLog errorCalls;       // codes passed to the error callback
extern CallLog processCalls;     // values passed to the process callback
extern CallLog messageCalls;     // one 0 per message callback
extern CallLog commandCalls;     // one 0 per command callback
extern CallLog disconnectCalls;  // one 0 per disconnect callback

// When set, the error callback records in errorPostedFirst whether this
// window already held a record at the moment of the call (1) or not (0).
extern std::atomic<const NotifyWindow*> errorPostProbe;
extern CallLog errorPostedFirst;

void CXCALLBACK RecordError(int32_t code);
void CXCALLBACK RecordProcess(int32_t value);
void CXCALLBACK RecordMessage();
void CXCALLBACK RecordCommand();
void CXCALLBACK RecordDisconnect();

// Clears every recorder.
void ClearRecorders();

// Brings the library back to its state at load as far as the interface
// allows: disconnected, no registrations, both queues empty, plug-in number
// 0, no build-date callback. The process registration is cleared through
// its functions, so a frame may be sent or fail silently.
void ResetLink();

}  // namespace cxtest
