// The sequence counter starts at 0 when the library is loaded and every
// frame uses up one number, whatever becomes of it. This executable holds
// only this test, so that it runs in a fresh process.
#include <gtest/gtest.h>

#include "link/frame.h"
#include "support/capture_transport.h"

namespace cxtest {
namespace {

TEST(SequenceStart, FirstFrameCarriesZeroAndEveryFrameUsesANumber) {
  CaptureTransport& capture = CaptureTransport::Instance();
  capture.Reset();

  ASSERT_EQ(CxSendCommand(CX_TEXT("first")), 0);  // 0: accepted
  capture.Refuse(true);
  ASSERT_EQ(CxSendCommand(CX_TEXT("refused")), 28);  // 1: refused by the host
  capture.Refuse(false);
  cx::FrameHeader header;
  std::vector<uint8_t> oversized(8177, 0);
  ASSERT_FALSE(cx::SendFrame(header, oversized.data(), 8177));  // 2: too long, never handed over
  EXPECT_EQ(header.sequence, 2u);
  ASSERT_EQ(CxSendCommand(CX_TEXT("last")), 0);  // 3

  const auto frames = capture.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(OutSequence(frames[0]), 0u);
  EXPECT_EQ(OutSequence(frames[1]), 1u);
  EXPECT_EQ(OutSequence(frames[2]), 3u);
  // Never connected: plug-in number 0 in the head, sender 2.
  EXPECT_EQ(I32At(frames[0], out::kPlugin), 0);
  EXPECT_EQ(I32At(frames[0], out::kSender), 2);
}

}  // namespace
}  // namespace cxtest
