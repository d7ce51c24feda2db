// The frame assembler without a network: bytes in, whole frames out, the
// same frames whatever pieces the bytes arrive in.
#include "link/frame_assembler.h"

#include <gtest/gtest.h>

#include <random>

#include "support/frames.h"

namespace cxtest {
namespace {

// One assembler lives through all pieces, so a frame split between two feeds has to be kept and
// finished by a later one. The sizes must not add up to more than the stream: the remainder is an
// unsigned subtraction and would wrap.
std::vector<Bytes> FeedInPieces(const Bytes& stream, const std::vector<std::size_t>& pieceSizes) {
  cx::FrameAssembler assembler;
  std::vector<Bytes> frames;
  auto sink = [&](const uint8_t* f, uint32_t n) {
    // The bytes are copied out here, so the later comparison does not depend on how long the
    // pointer stays valid.
    frames.emplace_back(f, f + n);
    return true;
  };
  std::size_t at = 0;
  for (const std::size_t n : pieceSizes) {
    assembler.Feed(stream.data() + at, n, sink);
    at += n;
  }
  // Feeds whatever the sizes left over: the whole stream for an empty list, zero bytes when they
  // covered it.
  assembler.Feed(stream.data() + at, stream.size() - at, sink);
  return frames;
}

// A frame of exactly length bytes whose body counts up from 1.
Bytes FrameOfLength(uint32_t length) {
  // The length must be at least 8 to hold the two words written below.
  Bytes f(length, 0);
  PutU32(f, 0, kSync);
  PutU32(f, 4, length);
  // Each byte holds its index modulo 256, so a lost or shifted byte shows up in the comparison.
  for (std::size_t i = 8; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i);
  return f;
}

// Ends in the last two sync bytes, 0x55 and 0xAA, without the 0xA5 that must come before them.
const Bytes kGarbage = {0x00, 0x11, 0xFF, 0x55, 0xAA};

TEST(FrameAssembler, AnyCutOfTheStreamGivesTheSameFrames) {
  // 16 and 8192 are the shortest and longest lengths accepted; 15 and 8193 are dropped in a later
  // test.
  const std::vector<Bytes> expected = {InboundText(134, CX_TEXT("one")), FrameOfLength(16), FrameOfLength(8192),
                                       InboundText(156, CX_TEXT("four"))};
  // Frames 1 and 2 touch, so one must end exactly where the next begins.
  const Bytes stream = Concat({kGarbage, expected[0], kGarbage, expected[1], expected[2], kGarbage, expected[3]});

  EXPECT_EQ(FeedInPieces(stream, {}), expected) << "in one piece";
  EXPECT_EQ(FeedInPieces(stream, std::vector<std::size_t>(stream.size(), 1)), expected) << "byte by byte";
  for (std::size_t cut = 1; cut < stream.size(); ++cut)
    ASSERT_EQ(FeedInPieces(stream, {cut}), expected) << "cut at " << cut;
  // A fixed seed repeats the same cuts on every run, so a failing round can be reproduced.
  std::mt19937 random(20240531);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::size_t> pieces;
    for (std::size_t left = stream.size(); left > 0;) {
      // Pieces are 1 to 40 bytes, capped by what is left, so they add up to exactly the stream.
      const std::size_t n = std::min<std::size_t>(left, 1 + random() % 40);
      pieces.push_back(n);
      left -= n;
    }
    ASSERT_EQ(FeedInPieces(stream, pieces), expected) << "round " << round;
  }
}

TEST(FrameAssembler, SyncBytesAreFoundWithOtherBytesBetweenThem) {
  const Bytes frame = InboundText(134, CX_TEXT("sync"));
  Bytes stream = {0xA5, 0x00, 0xA5, 0x11, 0x55, 0x22, 0xAA};
  // Skips the frame's own sync word; the expected frame still has it whole, without the bytes in
  // between.
  stream.insert(stream.end(), frame.begin() + 4, frame.end());
  EXPECT_EQ(FeedInPieces(stream, {}), std::vector<Bytes>{frame});
}

TEST(FrameAssembler, ImpossibleLengthsAreDroppedAndTheHuntResumes) {
  const struct {
    const char* name;
    uint32_t length;
  } cases[] = {{"zero", 0}, {"shorter than a head", 15}, {"one over the limit", 8193}, {"largest", 0xFFFFFFFFu}};
  const Bytes good = InboundText(134, CX_TEXT("good"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the sync and length words, with the good frame right behind: skipping the claimed 15
    // bytes would eat 7 of its bytes.
    Bytes bad(8, 0);
    PutU32(bad, 0, kSync);
    PutU32(bad, 4, c.length);
    const Bytes stream = Concat({bad, good});
    EXPECT_EQ(FeedInPieces(stream, {}), std::vector<Bytes>{good});
    EXPECT_EQ(FeedInPieces(stream, std::vector<std::size_t>(stream.size(), 1)), std::vector<Bytes>{good});
  }
}

TEST(FrameAssembler, SinkThatReturnsFalseDiscardsTheRestOfTheFeed) {
  const Bytes a = InboundText(134, CX_TEXT("a"));
  const Bytes b = InboundText(134, CX_TEXT("b"));
  const Bytes c = InboundText(134, CX_TEXT("c"));
  cx::FrameAssembler assembler;
  std::vector<Bytes> frames;
  auto stopAfterEach = [&](const uint8_t* f, uint32_t n) {
    frames.emplace_back(f, f + n);
    return false;
  };
  const Bytes ab = Concat({a, b});
  // Both frames arrive in one feed, so the false returned for a drops b.
  assembler.Feed(ab.data(), ab.size(), stopAfterEach);
  // A new feed starts clean: c is delivered although the sink refused earlier.
  assembler.Feed(c.data(), c.size(), stopAfterEach);
  EXPECT_EQ(frames, (std::vector<Bytes>{a, c}));
}

}  // namespace
}  // namespace cxtest
