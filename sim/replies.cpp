#include "replies.h"

#include <algorithm>

#include "decode/describe.h"
#include "decode/trace.h"
#include "frames.h"

namespace cxsim {
namespace {

constexpr std::size_t kNameField = 104;
constexpr std::size_t kNameOffset = 36;  // behind the query-form word

struct KnownObject {
  const char16_t* name;
  int32_t number;
};
// Fixed numbers for names that clients look up by habit ("Earth" for the
// observer); none is 28, which the library cannot tell from a failure.
constexpr KnownObject kKnownObjects[] = {
    {u"Sun", 10},     {u"Mercury", 11}, {u"Venus", 12},   {u"Earth", kEarthObject},
    {u"Moon", 14},    {u"Mars", 15},    {u"Jupiter", 16}, {u"Saturn", 17},
    {u"Uranus", 18},  {u"Neptune", 19}, {u"Pluto", 20},
};
constexpr int32_t kFirstFreeObject = 100;
constexpr int32_t kLastObject = 4999;

constexpr int32_t kSkyDateCode = 109;
constexpr int32_t kSkyDateNowCode = 111;
constexpr int32_t kDateRateCode = 112;
constexpr int32_t kDateStepCode = 113;

// Request offsets of the state query (231) and the plug-in information
// query (234).
constexpr std::size_t kQueryObject = 32;
constexpr std::size_t kQuerySelector = 36;
constexpr std::size_t kQueryPlugin = 32;

// Words of the statistics record (248): 24 int32, the first six used.
constexpr std::size_t kStatsWords = 24;

// Reply offsets of the seat read-backs.
constexpr std::size_t kWinnerOffset = 32;
constexpr std::size_t kTallyOffset = 36;

void FillConnect(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.U32(cx::kInboundDataOffset, ctx.assignedPlugin);
}

void FillObjectNumber(const ReplyContext& ctx, cx::ByteWriter& reply) {
  const auto name = ReadName(ctx.request, kNameOffset, kNameField);
  reply.I32(cx::kInboundDataOffset, ctx.state.names.ObjectNumber(name));
}

void FillPluginNumber(const ReplyContext& ctx, cx::ByteWriter& reply) {
  const auto name = ReadName(ctx.request, kNameOffset, kNameField);
  reply.U32(cx::kInboundDataOffset, ctx.state.plugins.NumberOf(name));
}

void FillPluginInfo(const ReplyContext& ctx, cx::ByteWriter& reply) {
  ctx.state.plugins.AnswerInfo(ctx.request.U32(kQueryPlugin), reply);
}

void FillObjectState(const ReplyContext& ctx, cx::ByteWriter& reply) {
  AnswerStateQuery(ctx.state.model, ctx.state.date, ctx.request.I32(kQueryObject), ctx.request.I32(kQuerySelector),
                   reply);
}

void FillVersion(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.I32(cx::kInboundDataOffset, kServerVersion);
  reply.I32(cx::kInboundDataOffset + 4, ctx.state.edition);
}

// The plug-in numbers there are, and the clients connected now.
void FillSystemInfo(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.U32(cx::kInboundDataOffset, kPluginSlots);
  reply.U32(cx::kInboundDataOffset + 4, ctx.state.counters.clients);
}

// Uptime in seconds, frames received, replies sent, frames dropped, clients
// connected, object records held; the other words 0.
void FillSystemStats(const ReplyContext& ctx, cx::ByteWriter& reply) {
  const ServerCounters& c = ctx.state.counters;
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - c.started);
  const uint32_t words[] = {static_cast<uint32_t>(uptime.count()),
                            c.framesReceived,
                            c.repliesSent,
                            c.framesDropped,
                            c.clients,
                            static_cast<uint32_t>(ctx.state.model.objects.size())};
  static_assert(std::size(words) <= kStatsWords);
  for (std::size_t i = 0; i < std::size(words); ++i) reply.U32(cx::kInboundDataOffset + 4 * i, words[i]);
}

void FillShowInfo(const ReplyContext& ctx, cx::ByteWriter& reply) { AnswerShowInfo(ctx.state.model, reply); }
void FillVideoInfo(const ReplyContext& ctx, cx::ByteWriter& reply) {
  AnswerPlayerInfo(ctx.state.model, Media::Video, reply);
}
void FillAudioInfo(const ReplyContext& ctx, cx::ByteWriter& reply) {
  AnswerPlayerInfo(ctx.state.model, Media::Audio, reply);
}

void FillScriptInfo(const ReplyContext& ctx, cx::ByteWriter& reply) {
  for (std::size_t i = 0; i < kScriptInfoWords; ++i)
    reply.I32(cx::kInboundDataOffset + 4 * i, ctx.state.scriptInfo[i]);
}

void FillSeatCount(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.I32(cx::kInboundDataOffset, ctx.state.seats.count);
}
void FillSeatTeam(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.I32(cx::kInboundDataOffset, ctx.state.seats.team);
}
void FillSeatWinner(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.I32(kWinnerOffset, ctx.state.seats.winner);
}
void FillSeatTally(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.I32(kTallyOffset, ctx.state.seats.tally[0]);
  reply.I32(kTallyOffset + 4, ctx.state.seats.tally[1]);
}
void FillSeatSwitches(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.I32(cx::kInboundDataOffset, ctx.state.seats.switches);
}
void FillSeatAxis(const ReplyContext& ctx, cx::ByteWriter& reply) {
  reply.F64(cx::kInboundDataOffset, ctx.state.seats.axis);
}

// Data sizes reach the last field the library reads (or copies) of each
// reply; data begin at frame offset 28.
constexpr ReplyRow kReplies[] = {
    {code::kObjectState, 52, FillObjectState},  // fields up to the int32 at 76
    {code::kPluginInfoQuery, 524, FillPluginInfo},
    {code::kConnect, 4, FillConnect},
    {code::kObjectNumber, 4, FillObjectNumber},
    {code::kPluginNumber, 4, FillPluginNumber},
    {246, 8, FillVersion},
    {247, 8, FillSystemInfo},
    {248, 4 * kStatsWords, FillSystemStats},
    {249, 40, FillScriptInfo},
    {250, 544, FillShowInfo},
    {251, 560, FillVideoInfo},
    {252, 560, FillAudioInfo},
    {253, 4, FillSeatCount},
    {254, 4, FillSeatTeam},
    {255, 8, FillSeatWinner},  // int32 at 32
    {256, 16, FillSeatTally},   // int32s at 36 and 40
    {257, 4, FillSeatSwitches},
    {258, 8, FillSeatAxis},  // double at 28
};

}  // namespace

NameBook::NameBook() : nextObject_(kFirstFreeObject) {}

int32_t NameBook::ObjectNumber(const std::u16string& name) {
  for (const auto& k : kKnownObjects)
    if (name == k.name) return k.number;
  const auto it = objects_.find(name);
  if (it != objects_.end()) return it->second;
  if (nextObject_ > kLastObject) return kNoObject;
  objects_.emplace(name, nextObject_);
  return nextObject_++;
}

std::span<const ReplyRow> ReplyTable() { return kReplies; }

const ReplyRow* FindReply(int32_t code) {
  const auto* it = std::find_if(std::begin(kReplies), std::end(kReplies),
                                [code](const ReplyRow& r) { return r.code == code; });
  return it == std::end(kReplies) ? nullptr : it;
}

std::vector<uint8_t> BuildReply(const ReplyRow& row, uint32_t sequence, const ReplyContext& ctx) {
  auto frame = NewClientFrame(row.code, sequence, row.dataBytes);
  cx::ByteWriter w(frame.data(), frame.size());
  if (row.fill) row.fill(ctx, w);
  return frame;
}

std::u16string ReadName(const cx::ByteReader& request, std::size_t offset, std::size_t fieldBytes) {
  std::u16string name(fieldBytes / 2, u'\0');
  const cx::ByteReader field(request.data() + std::min(offset, request.size()),
                             request.size() > offset ? std::min(fieldBytes, request.size() - offset) : 0);
  name.resize(field.Text(0, name.data(), name.size()));
  return name;
}

std::string FrameFault(const uint8_t* frame, std::size_t length) {
  if (length < kFromClientMinBytes) return std::to_string(length) + "-byte frame has no command header";
  const int32_t code = cx::ByteReader(frame, length).I32(kFromClientCode);
  const std::size_t need = RequiredLength(code);
  if (length < need)
    return "code " + std::to_string(code) + " frame of " + std::to_string(length) + " bytes, needs " +
           std::to_string(need);
  return {};
}

void RecordCommand(const cx::ByteReader& request, SimState& state) {
  RecordState(request, state.model);
  std::optional<SkyDate>* slot = nullptr;
  const int32_t code = request.I32(kFromClientCode);
  switch (code) {
    case kSkyDateCode:
    case kSkyDateNowCode: slot = &state.date; break;
    case kDateRateCode: slot = &state.rate; break;
    case kDateStepCode: slot = &state.step; break;
    default: return;
  }
  // Frame offsets of the 96-byte date payload.
  *slot = SkyDate{.code = code,
                  .value = request.F64(32),
                  .second = request.F64(40),
                  .mode = request.I32(48),
                  .local = request.I32(56),
                  .sunrise = request.I32(60),
                  .sunset = request.I32(64),
                  .julian = request.I32(68),
                  .t1 = request.F64(80),
                  .t2 = request.F64(88),
                  .t3 = request.F64(96),
                  .clockJd = state.model.clock->JulianDate()};
}

std::string DescribeDates(const SimState& state) {
  std::string out;
  for (const auto* d : {&state.date, &state.rate, &state.step}) {
    if (!*d) continue;
    const SkyDate& s = **d;
    if (!out.empty()) out += '\n';
    out += "date code=" + Number(s.code) + " value=" + Number(s.value) + " second=" + Number(s.second) +
           " mode=" + Number(s.mode) + " local=" + Number(s.local) + " sunrise=" + Number(s.sunrise) +
           " sunset=" + Number(s.sunset) + " julian=" + Number(s.julian) + " t1=" + Number(s.t1) +
           " t2=" + Number(s.t2) + " t3=" + Number(s.t3);
  }
  return out.empty() ? "date: none" : out;
}

std::string DescribeSeats(const SeatValues& seats) {
  return "seats count=" + Number(seats.count) + " team=" + Number(seats.team) + " winner=" + Number(seats.winner) +
         " tally=" + Number(seats.tally[0]) + "," + Number(seats.tally[1]) + " switches=" + Number(seats.switches) +
         " axis=" + Number(seats.axis);
}

std::string DescribeScriptInfo(const SimState& state) {
  std::string out = "script info";
  for (const int32_t w : state.scriptInfo) out += " " + Number(w);
  return out;
}

}  // namespace cxsim
