// A fixture for command tests through the capture transport: the link and
// the unit settings as at load before and after each test, the error window
// and callback watched, and the checks every command family repeats — a call
// that sends one frame, a call refused by its own check (reported or only
// returned, nothing sent), a call whose frame the transport refuses (28
// reported once).
#pragma once

#include <gtest/gtest.h>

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

  // Each call returns its code, sends nothing, and is announced exactly
  // once (a window record with the code, one callback call) or not at all.
  void ExpectRefused(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.name);
      capture.Reset();
      ClearRecorders();
      EXPECT_EQ(c.call(), c.code);
      EXPECT_EQ(capture.Count(), 0u);
      if (c.announced) {
        EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{c.code});
        EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, c.code}));
      } else {
        EXPECT_TRUE(errorCalls.Values().empty());
      }
      EXPECT_FALSE(errorWindow.Next());
    }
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
      EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
      EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, 28}));
      EXPECT_FALSE(errorWindow.Next());
    }
    capture.Refuse(false);
  }

  CaptureTransport& capture = CaptureTransport::Instance();
  NotifyWindow errorWindow;
};

}  // namespace cxtest
