#include "support/capture_transport.h"

extern "C" int32_t CXCALLBACK ReceiveFromClient(const void* frame, int32_t length) {
  return cxtest::CaptureTransport::Instance().Receive(frame, length);
}

namespace cxtest {

CaptureTransport& CaptureTransport::Instance() {
  static CaptureTransport capture;
  return capture;
}

void CaptureTransport::Reset() {
  std::lock_guard<std::mutex> g(mutex_);
  frames_.clear();
  deliveries_.clear();
  refuse_ = false;
  responder_ = nullptr;
}

void CaptureTransport::Refuse(bool refuse) {
  std::lock_guard<std::mutex> g(mutex_);
  refuse_ = refuse;
}

void CaptureTransport::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> g(mutex_);
  responder_ = std::move(responder);
}

std::vector<Bytes> CaptureTransport::Frames() const {
  std::lock_guard<std::mutex> g(mutex_);
  return frames_;
}

std::size_t CaptureTransport::Count() const {
  std::lock_guard<std::mutex> g(mutex_);
  return frames_.size();
}

std::vector<int32_t> CaptureTransport::DeliveryResults() const {
  std::lock_guard<std::mutex> g(mutex_);
  return deliveries_;
}

int32_t CaptureTransport::Receive(const void* frame, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(frame);
  Bytes bytes(p, p + (length > 0 ? length : 0));
  Responder responder;
  {
    std::lock_guard<std::mutex> g(mutex_);
    frames_.push_back(bytes);
    if (refuse_) return 0;
    responder = responder_;
  }
  // Outside the lock: a delivered frame may make the library send again
  // (the plug-in information answer), which comes back here.
  if (responder) {
    for (const Bytes& reply : responder(bytes)) {
      const int32_t r = ReceiveFromServer(reply.data(), static_cast<int32_t>(reply.size()));
      std::lock_guard<std::mutex> g(mutex_);
      deliveries_.push_back(r);
    }
  }
  return 1;
}

CaptureTransport::Responder AnswerCode(int32_t code, uint32_t value, uint32_t sequenceShift) {
  return [=](const Bytes& request) -> std::vector<Bytes> {
    if (OutCode(request) != code) return {};
    return {ReplyU32(code, OutSequence(request) + sequenceShift, value)};
  };
}

}  // namespace cxtest
