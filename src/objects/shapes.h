// The payload shapes most commands are sent in, one builder each. A builder
// applies its shape's own check (reported), fills a zeroed payload and sends
// it by the command rule: 0, the failed check's code, or 28.
//
// Builders convert nothing and check no object number: the commands do that
// first (CheckObject), in their own order.
#pragma once

#include <cstdint>

#include "objects/units.h"

namespace cx {

constexpr int32_t kObjectNotValid = 1;
constexpr int32_t kRangeNotPercent = 7;
constexpr int32_t kColorNotValid = 10;
constexpr int32_t kFrameNotValid = 11;
constexpr int32_t kRateNegative = 30;
constexpr int32_t kSeekNegative = 32;
constexpr int32_t kAudioRangeInvalid = 45;

constexpr int32_t kEveryObject = -2;

struct Durations {
  float t1 = 0.0f;
  float t2 = 0.0f;
  float t3 = 0.0f;
};

// A negative duration travels as 0.0; NaN passes.
double ClampDuration(float t);

enum class ObjectRange { From1, From0 };
// 0 when object (compared unsigned) is in 1..4999 or 0..4999, otherwise
// reports and returns 1.
int32_t CheckObject(int32_t object, ObjectRange range = ObjectRange::From1);
bool IsObject(int32_t object, ObjectRange range = ObjectRange::From1);
// Fails only below 0 or above 100, so NaN passes.
bool IsPercent(double v);

int32_t CodePayload(int32_t code);
int32_t IdPayload(int32_t code, int32_t object);
// Code 103 when flag is non-zero, else 104.
int32_t IdSortPayload(int32_t object, int32_t flag);
int32_t IdIntPayload(int32_t code, int32_t object, int32_t value);
int32_t IdRatePayload(int32_t code, int32_t object, float rate);
int32_t IdSeekPayload(int32_t code, int32_t object, float time);
// The low 16 bits of each code, written third, second, first.
int32_t IdBlendPayload(int32_t code, int32_t object, int32_t first, int32_t second, int32_t third);
int32_t IdPairPayload(int32_t code, int32_t object, int32_t state, double first, double second);
int32_t IdValuePayload(int32_t code, int32_t object, double value, float duration);
int32_t IdValueLongPayload(int32_t code, int32_t object, double value, float duration);
// A negative frame is refused (11) unless flag is non-zero.
int32_t IdFramePayload(int32_t code, int32_t object, int32_t frame, int32_t flag, float duration);

// The 64-byte layout the frame, go-to and label commands fill themselves:
// three int32 slots at 20, 24, 28 and three doubles at 32, 40, 48.
struct Slots64 {
  int32_t i20 = 0;
  int32_t i24 = 0;
  int32_t i28 = 0;
  double d32 = 0.0;
  double d40 = 0.0;
  double d48 = 0.0;
};
int32_t Id64Payload(int32_t code, int32_t object, const Slots64& slots);

// Code 42, position mode 1, with the frame sub-code.
int32_t IdLabelPositionPayload(int32_t object, int32_t subCode, Vec3 position);
// Each value 0..100, or exactly (-1, -1, -1); otherwise 10.
int32_t IdColorPayload(int32_t code, int32_t object, Vec3 color, float duration);
int32_t IdAnglesPayload(int32_t code, int32_t object, int32_t subCode, Vec3 values, Durations t);
// Each value at least 1.0 (NaN passes); otherwise 45.
int32_t IdAudioRangePayload(int32_t code, int32_t object, double first, double second, float duration);
int32_t IdVectorPayload(int32_t code, int32_t object, int32_t subCode, Vec3 v, int32_t extra, Durations t);
// Code 15.
int32_t IdScalePayload(int32_t object, Vec3 factors, float duration);

}  // namespace cx
