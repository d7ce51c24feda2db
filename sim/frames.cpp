#include "frames.h"

#include <string>

#include "link/wire.h"

namespace cxsim {

std::vector<uint8_t> NewClientFrame(int32_t code, uint32_t sequence, std::size_t dataBytes) {
  std::vector<uint8_t> frame(cx::kInboundDataOffset + dataBytes, 0);
  cx::ByteWriter w(frame.data(), frame.size());
  w.U32(0, cx::kSyncWord);
  w.U32(4, static_cast<uint32_t>(frame.size()));
  w.U32(cx::kInboundSequenceOffset, sequence);
  w.I32(cx::kInboundCodeOffset, code);
  return frame;
}

std::vector<uint8_t> TextFrame(int32_t code, uint32_t sequence, std::u16string_view text) {
  auto frame = NewClientFrame(code, sequence, kTextFieldBytes);
  const std::size_t maxUnits = kTextFieldBytes / 2 - 1;
  std::u16string cut(text.substr(0, maxUnits));
  // Stop at an embedded zero the same way the receiver will.
  cut.resize(cx::TextLength(cut.c_str()));
  cx::ByteWriter(frame.data(), frame.size()).Text(cx::kInboundDataOffset, cut.c_str(), kTextFieldBytes);
  return frame;
}

std::vector<uint8_t> TickFrame(uint32_t sequence, double value) {
  auto frame = NewClientFrame(code::kProcess, sequence, 8);
  cx::ByteWriter(frame.data(), frame.size()).F64(cx::kInboundDataOffset, value);
  return frame;
}

std::vector<uint8_t> InfoRequestFrame(uint32_t sequence) { return NewClientFrame(code::kPluginInfo, sequence, 0); }

}  // namespace cxsim
