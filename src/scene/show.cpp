// Shows, scripts, the show clock, system control and the audience seats.
// Commands send one payload; the seat read-backs and the script information
// are request/reply exchanges that write their outputs only on success.
//
// Nothing here checks its values: seat numbers, clock values and counts go
// to the server as given. Texts that do not fit their field are refused
// with 28 rather than cut; a null text is sent as an empty one.
#include <cstddef>
#include <cstdint>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"
#include "link/link.h"
#include "objects/shapes.h"

namespace cx {
namespace {

constexpr int32_t kShowCloseCode = 120;
constexpr int32_t kShowPauseCode = 121;
constexpr int32_t kShowPlayCode = 122;
constexpr int32_t kShowStopCode = 124;
constexpr int32_t kShowOpenCode = 125;
constexpr int32_t kShowClockCode = 126;
constexpr int32_t kSystemPauseCode = 128;
constexpr int32_t kSystemResumeCode = 129;
constexpr int32_t kSystemShutdownCode = 130;
constexpr int32_t kGpResetCode = 131;
constexpr int32_t kSystemMessageCode = 134;
constexpr int32_t kScriptStopCode = 149;
constexpr int32_t kScriptPlayCode = 150;
constexpr int32_t kScriptInfoCode = 249;
constexpr int32_t kSeatCountCode = 253;
constexpr int32_t kSeatTeamCode = 254;
constexpr int32_t kSeatWinnerCode = 255;
constexpr int32_t kSeatTallyCode = 256;
constexpr int32_t kSeatSwitchesCode = 257;
constexpr int32_t kSeatAxisCode = 258;
constexpr int32_t kSeatsLatchFirstCode = 261;
constexpr int32_t kSeatsLatchOtherCode = 262;
constexpr int32_t kSeatsMaskCode = 263;
constexpr int32_t kSeatsInitCode = 264;
constexpr int32_t kSeatsPollCode = 267;

// Payload lengths of the text commands; each text field runs from its
// offset to the end (524 bytes for names, 516 for system messages).
constexpr std::size_t kNamePayloadBytes = 540;
constexpr std::size_t kMessagePayloadBytes = 532;
constexpr std::size_t kScriptStopPayloadBytes = 544;
constexpr std::size_t kScriptStopTextOffset = 20;
// The server's marker in front of the script name of a stop.
constexpr int32_t kScriptStopMarker = -11;

// The general-purpose reset and the seat initialisation carry -1.
constexpr int32_t kAllNumber = -1;

enum ClockMode : int32_t { kClockLocal = 0, kClockSend = 1, kClockListen = 2, kClockWait = 3 };
constexpr std::size_t kShowClockPayloadBytes = 28;

// Reply fields, at their frame offsets.
constexpr std::size_t kReplyWord = kInboundDataOffset;  // count, team, switches; the axis double
constexpr std::size_t kWinnerOffset = 32;
constexpr std::size_t kTallyFirstOffset = 36;
constexpr std::size_t kTallySecondOffset = 40;
constexpr std::size_t kScriptInfoBytes = CX_SCRIPT_INFO_BYTES;

// Writes text into the field that runs from textOffset to the payload's
// end; false, writing nothing, when it does not fit.
template <std::size_t N>
bool TextPayload(Payload<N>& p, std::size_t textOffset, const CxChar* text) {
  return p.put.Text(textOffset, text, N - textOffset);
}

template <std::size_t N>
int32_t TextCommand(int32_t code, const CxChar* text) {
  Payload<N> p(code);
  if (!TextPayload(p, kArgsOffset, text)) return ReportError(kCannotProcess);
  return SendCommand(p);
}

int32_t ShowClock(ClockMode mode, float value, int32_t count) {
  Payload<kShowClockPayloadBytes> p(kShowClockCode);
  p.put.I32(16, mode);
  p.put.F32(20, value);
  p.put.I32(24, count);
  return SendCommand(p);
}

// A seat payload: the command header and one int32 per value from offset 16.
template <typename... Ints>
struct SeatPayload : Payload<kCommandHeaderBytes + 4 * sizeof...(Ints)> {
  SeatPayload(int32_t code, Ints... values) : Payload<kCommandHeaderBytes + 4 * sizeof...(Ints)>(code) {
    [[maybe_unused]] std::size_t off = kArgsOffset;
    ((this->put.I32(off, values), off += 4), ...);
  }
};

template <typename... Ints>
int32_t SeatCommand(int32_t code, Ints... values) {
  SeatPayload<Ints...> p(code, values...);
  return SendCommand(p);
}

// Exchanges a seat request; 0 with the reply in reply, or 28 reported.
template <typename... Ints>
int32_t SeatRequest(ReplyRecord& reply, int32_t code, Ints... values) {
  SeatPayload<Ints...> p(code, values...);
  return Request(p, reply) ? kOk : ReportError(kCannotProcess);
}

// Outputs are the caller's; a null one is simply not written.
template <typename T>
void Store(T* out, T value) {
  if (out) *out = value;
}

int32_t ReadWord(int32_t code, int32_t seat, std::size_t offset, int32_t* out) {
  ReplyRecord reply;
  if (const int32_t e = SeatRequest(reply, code, seat)) return e;
  Store(out, reply.read().I32(offset));
  return kOk;
}

}  // namespace
}  // namespace cx

using namespace cx;

int32_t CXAPI CxShowOpen(const CxChar* showName) { return TextCommand<kNamePayloadBytes>(kShowOpenCode, showName); }
int32_t CXAPI CxShowPlay(void) { return CodePayload(kShowPlayCode); }
int32_t CXAPI CxShowPause(void) { return CodePayload(kShowPauseCode); }
int32_t CXAPI CxShowStop(void) { return CodePayload(kShowStopCode); }
int32_t CXAPI CxShowClose(void) { return CodePayload(kShowCloseCode); }

int32_t CXAPI CxShowClockLocal(void) { return ShowClock(kClockLocal, 0.0f, 0); }
int32_t CXAPI CxShowClockSend(float value, int32_t count) { return ShowClock(kClockSend, value, count); }
int32_t CXAPI CxShowClockListen(float value) { return ShowClock(kClockListen, value, 0); }
int32_t CXAPI CxShowClockWait(float value) { return ShowClock(kClockWait, value, 1); }

int32_t CXAPI CxScriptPlay(const CxChar* scriptName) {
  return TextCommand<kNamePayloadBytes>(kScriptPlayCode, scriptName);
}

int32_t CXAPI CxScriptStop(const CxChar* scriptName) {
  Payload<kScriptStopPayloadBytes> p(kScriptStopCode);
  p.put.I32(kArgsOffset, kScriptStopMarker);
  if (!TextPayload(p, kScriptStopTextOffset, scriptName)) return ReportError(kCannotProcess);
  return SendCommand(p);
}

// Copies exactly the record's 40 bytes; a short reply reads as zeros.
int32_t CXAPI CxScriptGetInfo(const CxChar* scriptName, void* info) {
  Payload<kNamePayloadBytes> p(kScriptInfoCode);
  if (!TextPayload(p, kArgsOffset, scriptName)) return ReportError(kCannotProcess);
  return RequestRecord(p, info, kScriptInfoBytes);
}

// The in-process adapter and the console report through this, so it must
// hold for any text: a null one goes out empty, a long one is refused.
int32_t CXAPI CxSystemMessage(const CxChar* text) {
  return TextCommand<kMessagePayloadBytes>(kSystemMessageCode, text);
}

int32_t CXAPI CxSystemPause(void) { return CodePayload(kSystemPauseCode); }
int32_t CXAPI CxSystemResume(void) { return CodePayload(kSystemResumeCode); }
int32_t CXAPI CxSystemShutdown(void) { return CodePayload(kSystemShutdownCode); }
int32_t CXAPI CxSystemGPReset(void) { return IdPayload(kGpResetCode, kAllNumber); }

int32_t CXAPI CxSeatsInit(void) { return SeatCommand(kSeatsInitCode, kAllNumber); }
int32_t CXAPI CxSeatsMask(int32_t value1, int32_t value2) { return SeatCommand(kSeatsMaskCode, value1, value2); }
int32_t CXAPI CxSeatsPoll(int32_t value1, int32_t value2) { return SeatCommand(kSeatsPollCode, value1, value2); }

// The form picks the code and is not sent itself.
int32_t CXAPI CxSeatsLatch(int32_t value, int32_t form) {
  return SeatCommand(form == 1 ? kSeatsLatchFirstCode : kSeatsLatchOtherCode, value);
}

int32_t CXAPI CxSeatsGetCount(int32_t* count) {
  ReplyRecord reply;
  if (const int32_t e = SeatRequest(reply, kSeatCountCode)) return e;
  Store(count, reply.read().I32(kReplyWord));
  return kOk;
}

int32_t CXAPI CxSeatsGetTeam(int32_t value, int32_t* team) { return ReadWord(kSeatTeamCode, value, kReplyWord, team); }
int32_t CXAPI CxSeatsGetSwitches(int32_t value, int32_t* switches) {
  return ReadWord(kSeatSwitchesCode, value, kReplyWord, switches);
}
int32_t CXAPI CxSeatsGetWinner(int32_t value, int32_t* winner) {
  return ReadWord(kSeatWinnerCode, value, kWinnerOffset, winner);
}

int32_t CXAPI CxSeatsGetTally(int32_t value1, int32_t value2, int32_t* tally1, int32_t* tally2) {
  ReplyRecord reply;
  if (const int32_t e = SeatRequest(reply, kSeatTallyCode, value1, value2)) return e;
  const ByteReader r = reply.read();
  Store(tally1, r.I32(kTallyFirstOffset));
  Store(tally2, r.I32(kTallySecondOffset));
  return kOk;
}

int32_t CXAPI CxSeatsGetAxis(int32_t value1, int32_t value2, int32_t value3, double* axis) {
  ReplyRecord reply;
  if (const int32_t e = SeatRequest(reply, kSeatAxisCode, value1, value2, value3)) return e;
  Store(axis, reply.read().F64(kReplyWord));
  return kOk;
}
