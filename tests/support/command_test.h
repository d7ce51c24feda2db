// A fixture for command tests through the capture transport: the link and
// the unit settings as at load before and after each test, the error window
// and callback watched, and the checks every command family repeats — a call
// that sends one frame, a call refused by its own check (reported or only
// returned, nothing sent), a call whose frame the transport refuses (28
// reported once), a table of calls and the payloads they send, and a
// command's object numbers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cxplugin.h"
#include "support/capture_transport.h"
#include "support/payload_fields.h"
#include "support/recorders.h"
#include "support/window.h"

namespace cxtest {

using Call = std::function<int32_t()>;

// A call refused by its own check: the code it returns and whether it is
// announced to the error window and callback.
struct Refusal {
  const char* name;
  Call call;
  int32_t code;
  bool announced = true;
};

// A call whose frame the transport refuses.
struct Named {
  const char* name;
  Call call;
};

// The caller's unit settings a call runs under.
struct UnitSettings {
  bool rightHanded = true;
  bool degrees = true;
};
inline constexpr UnitSettings kRadians{.degrees = false};
inline constexpr UnitSettings kLeftHanded{.rightHanded = false};

// A call that sends one frame: its code, its payload length without the
// 16-byte frame head, the fields that matter and the settings it runs under.
struct Sent {
  const char* name;
  Call call;
  int32_t code;
  std::size_t payload;
  std::vector<Field> fields;
  UnitSettings units = {};
};

using ObjectCall = std::function<int32_t(int32_t object)>;

class CommandTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kErrorMessage = 0x8001;

  void SetUp() override {
    Restore();
    CxNotifyOnError(errorWindow.handle(), kErrorMessage);
    CxCallbackOnError(RecordError);
  }
  void TearDown() override { Restore(); }
  static void Restore() {
    ResetLink();
    CaptureTransport::Instance().Reset();
    CxSetCoordinatesRightHanded();
    CxSetAnglesDegrees();
  }

  // Runs a call that must succeed and send exactly one frame; returns it.
  Bytes SentBy(const Call& call) {
    capture.Reset();
    ClearRecorders();
    EXPECT_EQ(call(), 0);
    const auto frames = capture.Frames();
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(errorCalls.Values().empty());
    return frames.empty() ? Bytes{} : frames.front();
  }

  // Each call, under its unit settings, sends one frame with its fields, and
  // nothing is announced.
  void ExpectSent(const std::vector<Sent>& cases) {
    for (const Sent& c : cases) {
      SCOPED_TRACE(c.name);
      c.units.rightHanded ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
      c.units.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
      ExpectPayload(SentBy(c.call), c.code, c.payload, c.fields);
    }
    EXPECT_FALSE(errorWindow.Next());
  }

  // Each call returns its code, sends nothing, and is announced exactly
  // once (a window record with the code, one callback call) or not at all.
  void ExpectRefused(const std::vector<Refusal>& cases) { CheckRefusals(cases, false); }

  // The same with the transport refusing every frame: a call that sent
  // before its check would return 28, so the check must come first.
  void ExpectRefusedBeforeSending(const std::vector<Refusal>& cases) { CheckRefusals(cases, true); }

  // The command called with each number: an accepted number sends one
  // frame, handed to check, and announces nothing; any other is refused
  // with 1, announced once, and sends nothing.
  void ExpectObjectNumbers(const char* name, const ObjectCall& call, const std::vector<int32_t>& numbers,
                           const std::function<bool(int32_t)>& accepted,
                           const std::function<void(const Bytes&, int32_t)>& check) {
    for (const int32_t n : numbers) {
      SCOPED_TRACE(testing::Message() << name << ", object " << n);
      const Call once = [&] { return call(n); };
      if (accepted(n)) {
        const Bytes f = SentBy(once);
        if (!f.empty()) check(f, n);
        EXPECT_FALSE(errorWindow.Next());
      } else {
        ExpectRefused({{name, once, 1}});
      }
    }
  }

  // Since the recorders were last cleared and the window last read: the
  // code announced exactly once, or nothing announced.
  void ExpectAnnouncedOnce(int32_t code) {
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{code});
    EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, code}));
    EXPECT_FALSE(errorWindow.Next());
  }
  void ExpectNothingAnnounced() {
    EXPECT_TRUE(errorCalls.Values().empty());
    EXPECT_FALSE(errorWindow.Next());
  }

  // With the transport refusing every frame, each call offers one frame and
  // reports 28 once.
  void ExpectSendFailureReported(const std::vector<Named>& cases) {
    capture.Refuse(true);
    for (const Named& c : cases) {
      SCOPED_TRACE(c.name);
      capture.Reset();
      capture.Refuse(true);
      ClearRecorders();
      EXPECT_EQ(c.call(), 28);
      EXPECT_EQ(capture.Count(), 1u);
      ExpectAnnouncedOnce(28);
    }
    capture.Refuse(false);
  }

  CaptureTransport& capture = CaptureTransport::Instance();
  NotifyWindow errorWindow;

 private:
  void CheckRefusals(const std::vector<Refusal>& cases, bool transportRefuses) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.name);
      capture.Reset();
      capture.Refuse(transportRefuses);
      ClearRecorders();
      EXPECT_EQ(c.call(), c.code);
      capture.Refuse(false);
      EXPECT_EQ(capture.Count(), 0u);
      c.announced ? ExpectAnnouncedOnce(c.code) : ExpectNothingAnnounced();
    }
  }
};

}  // namespace cxtest
