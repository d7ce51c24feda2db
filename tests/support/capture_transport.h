// The in-process transport as a test sees it. The test executable exports
// "ReceiveFromClient" (built with ENABLE_EXPORTS), which the library calls
// with every outbound frame whenever it has no socket. The capture records
// each frame it is handed, can refuse frames (return 0), and can answer a
// request by calling ReceiveFromServer with reply frames before it returns,
// as an in-process host must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "cxplugin.h"
#include "support/frames.h"

// What a test program exports for the library and the plug-ins it loads.
#if defined(_WIN32)
#define CXTEST_PROGRAM_EXPORT __declspec(dllexport)
#else
#define CXTEST_PROGRAM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" CXTEST_PROGRAM_EXPORT int32_t CXCALLBACK ReceiveFromClient(const void* frame, int32_t length);

namespace cxtest {

class CaptureTransport {
 public:
  // Given an accepted frame, the frames to hand back through
  // ReceiveFromServer, in order, before ReceiveFromClient returns.
  using Responder = std::function<std::vector<Bytes>(const Bytes& request)>;

  static CaptureTransport& Instance();

  // Accepts everything, answers nothing, forgets what it recorded.
  void Reset();
  // While set, every frame is recorded and refused (0 returned).
  void Refuse(bool refuse);
  void SetResponder(Responder responder);

  // Every frame handed over since the last Reset, refused ones included.
  std::vector<Bytes> Frames() const;
  std::size_t Count() const;
  // What ReceiveFromServer returned for each frame the responder handed back.
  std::vector<int32_t> DeliveryResults() const;

  int32_t Receive(const void* frame, int32_t length);

 private:
  mutable std::mutex mutex_;
  std::vector<Bytes> frames_;
  std::vector<int32_t> deliveries_;
  bool refuse_ = false;
  Responder responder_;
};

// Answers requests with this code by AnswerU32 (the request's sequence at
// offset 8, value at 28) with the sequence moved by sequenceShift.
CaptureTransport::Responder AnswerCode(int32_t code, uint32_t value, uint32_t sequenceShift = 0);

}  // namespace cxtest
