#include "link/notifications.h"

#include <cmath>

#include "link/errors.h"
#include "link/frame.h"
#include "platform/platform.h"

namespace cx {

namespace {
EventRegistration registrations[4];
TextQueue messages;
TextQueue commands;
constexpr int32_t kProcessCode = 242;

int32_t SendProcessRegistration(int32_t value) {
  Payload<24> p(kProcessCode);
  p.put.F64(16, static_cast<double>(value));
  return SendCommand(p);
}
}  // namespace

EventRegistration& Registration(Event e) { return registrations[static_cast<int>(e)]; }
TextQueue& MessageQueue() { return messages; }
TextQueue& CommandQueue() { return commands; }

void PostBatch::Add(CxWindow window, uint32_t message, int64_t lParam) {
  if (count_ == kPosts) Send();
  posts_[count_++] = platform::WindowPost{window, message, 0, lParam};
}

void PostBatch::Send() {
  if (count_ == 0) return;
  platform::PostWindowMessages(posts_, count_);
  count_ = 0;
}

void Announce(Event e, int32_t value, PostBatch* batch) {
  EventRegistration& r = Registration(e);
  if (const CxWindow w = r.window.load()) {
    if (batch)
      batch->Add(w, r.message.load(), value);
    else
      platform::PostWindowMessage(w, r.message.load(), 0, value);
  }
  if (e == Event::Process) {
    if (const CxCodeCallback cb = r.onValue.load()) {
      if (batch) batch->Send();
      cb(value);
    }
  } else if (const CxEventCallback cb = r.onEvent.load()) {
    if (batch) batch->Send();
    cb();
  }
}

int32_t ProcessValue(double tick) {
  const double v = std::trunc(tick * 100000.0);
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

namespace {
int32_t NotifyOn(Event e, CxWindow window, uint32_t message) {
  EventRegistration& r = Registration(e);
  r.message = message;
  r.window = window;
  return kOk;
}
int32_t CallbackOn(Event e, CxEventCallback callback) {
  Registration(e).onEvent = callback;
  return kOk;
}
}  // namespace

}  // namespace cx

using namespace cx;

int32_t CXAPI CxNotifyOnMessage(CxWindow window, uint32_t message) { return NotifyOn(Event::Message, window, message); }
int32_t CXAPI CxCallbackOnMessage(CxEventCallback callback) { return CallbackOn(Event::Message, callback); }
const CxChar* CXAPI CxGetMessage(void) { return MessageQueue().Get(); }

int32_t CXAPI CxNotifyOnCommand(CxWindow window, uint32_t message) { return NotifyOn(Event::Command, window, message); }
int32_t CXAPI CxCallbackOnCommand(CxEventCallback callback) { return CallbackOn(Event::Command, callback); }
const CxChar* CXAPI CxGetCommand(void) { return CommandQueue().Get(); }

// Both keep the new registration even when the request cannot be sent.
int32_t CXAPI CxNotifyOnProcess(CxWindow window, uint32_t message, int32_t value) {
  NotifyOn(Event::Process, window, message);
  return SendProcessRegistration(value);
}

int32_t CXAPI CxCallbackOnProcess(CxCodeCallback callback, int32_t value) {
  Registration(Event::Process).onValue = value != 0 ? callback : nullptr;
  return SendProcessRegistration(value);
}
