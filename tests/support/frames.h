// Frame bytes for tests, written and read by offset, independently of the
// library's own layouts.
//
// Outbound (library to server): 16-byte head {u32 sync, u32 length,
// i32 plug-in number, u32 sequence}, then the payload {i32 code, f32 0.0,
// i32 sender, i32 0} and its arguments from frame offset 32.
// Inbound (server to library): {u32 sync, u32 length, u32 sequence,
// i32 code}, 12 bytes not read, data from frame offset 28.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cxplugin.h"
#include "link/text.h"

namespace cxtest {

using Bytes = std::vector<uint8_t>;
// Texts in the interface's unit type (char16_t, or wchar_t on Windows);
// literals are written CX_TEXT("...").
using Text = std::basic_string<CxChar>;
using TextView = std::basic_string_view<CxChar>;

constexpr uint32_t kSync = 0xAA55A5A5u;
constexpr std::size_t kMaxFrame = 8192;

namespace out {
constexpr std::size_t kSync = 0;
constexpr std::size_t kLength = 4;
constexpr std::size_t kPlugin = 8;
constexpr std::size_t kSequence = 12;
constexpr std::size_t kCode = 16;
constexpr std::size_t kFloat = 20;
constexpr std::size_t kSender = 24;
constexpr std::size_t kReserved = 28;
constexpr std::size_t kArgs = 32;
}  // namespace out

namespace in {
constexpr std::size_t kLength = 4;
constexpr std::size_t kSequence = 8;
constexpr std::size_t kCode = 12;
constexpr std::size_t kData = 28;
}  // namespace in

// Little-endian readers; reading past the end throws std::out_of_range, so a
// short frame fails the test instead of reading garbage.
uint16_t U16At(const Bytes& b, std::size_t off);
uint32_t U32At(const Bytes& b, std::size_t off);
int32_t I32At(const Bytes& b, std::size_t off);
uint32_t F32BitsAt(const Bytes& b, std::size_t off);
float F32At(const Bytes& b, std::size_t off);
double F64At(const Bytes& b, std::size_t off);
// UTF-16LE units from off up to a zero unit or the end of the bytes.
Text TextAt(const Bytes& b, std::size_t off);
// True when every byte in [from, to) is zero.
bool ZeroFrom(const Bytes& b, std::size_t from, std::size_t to);

void PutU32(Bytes& b, std::size_t off, uint32_t v);
void PutF64(Bytes& b, std::size_t off, double v);
void PutText(Bytes& b, std::size_t off, TextView text);  // no terminator

// Outbound field shortcuts.
inline int32_t OutCode(const Bytes& f) { return I32At(f, out::kCode); }
inline uint32_t OutSequence(const Bytes& f) { return U32At(f, out::kSequence); }

// An inbound frame: head with code and sequence, then data from offset 28.
Bytes Inbound(int32_t code, uint32_t sequence, const Bytes& data = {});
// Text frame (134 message, 156 command) with or without its zero unit.
Bytes InboundText(int32_t code, TextView text, bool terminated = true);
// A float64 at offset 28 (242 process tick).
Bytes InboundF64(int32_t code, double value);
// A reply carrying a u32 at offset 28.
Bytes ReplyU32(int32_t code, uint32_t sequence, uint32_t value);
// The reply to an outbound request: its sequence echoed, value at 28.
Bytes AnswerU32(const Bytes& request, uint32_t value);

Bytes Concat(std::initializer_list<Bytes> parts);
Text Repeat(CxChar unit, std::size_t count);

}  // namespace cxtest
