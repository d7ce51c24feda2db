#include "support/recorders.h"

#include "link/link.h"

namespace cxtest {

void CallLog::Add(int32_t value) {
  std::lock_guard<std::mutex> g(mutex_);
  values_.push_back(value);
}

std::vector<int32_t> CallLog::Values() const {
  std::lock_guard<std::mutex> g(mutex_);
  return values_;
}

std::size_t CallLog::Count() const {
  std::lock_guard<std::mutex> g(mutex_);
  return values_.size();
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> g(mutex_);
  values_.clear();
}

CallLog errorCalls;
CallLog processCalls;
CallLog messageCalls;
CallLog commandCalls;
CallLog disconnectCalls;
std::atomic<const NotifyWindow*> errorPostProbe{nullptr};
CallLog errorPostedFirst;

void CXCALLBACK RecordError(int32_t code) {
  if (const NotifyWindow* w = errorPostProbe.load()) errorPostedFirst.Add(w->HasPending() ? 1 : 0);
  errorCalls.Add(code);
}
void CXCALLBACK RecordProcess(int32_t value) { processCalls.Add(value); }
void CXCALLBACK RecordMessage() { messageCalls.Add(0); }
void CXCALLBACK RecordCommand() { commandCalls.Add(0); }
void CXCALLBACK RecordDisconnect() { disconnectCalls.Add(0); }

void ClearRecorders() {
  for (CallLog* log : {&errorCalls, &processCalls, &messageCalls, &commandCalls, &disconnectCalls, &errorPostedFirst})
    log->Clear();
  errorPostProbe = nullptr;
}

void ResetLink() {
  CxDisconnect();
  CxNotifyOnError(0, 0);
  CxCallbackOnError(nullptr);
  CxNotifyOnMessage(0, 0);
  CxCallbackOnMessage(nullptr);
  CxNotifyOnCommand(0, 0);
  CxCallbackOnCommand(nullptr);
  CxNotifyOnDisconnect(0, 0);
  CxCallbackOnDisconnect(nullptr);
  CxNotifyOnProcess(0, 0, 0);
  CxCallbackOnProcess(nullptr, 0);
  CxCallbackGetBuildDate(nullptr);
  while (CxGetMessage()) {
  }
  while (CxGetCommand()) {
  }
  cx::SetPluginNumberValue(0);
  ClearRecorders();
}

}  // namespace cxtest
