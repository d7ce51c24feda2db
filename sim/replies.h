// Request code -> reply. One row per request code: its reply's data size and
// an optional filler that writes fields into the otherwise zero reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "link/wire.h"

namespace cxsim {

// Stable name -> number assignments for the whole run.
class NameBook {
 public:
  NameBook();
  // Well-known names have fixed numbers; others get the next free one.
  int32_t ObjectNumber(const std::u16string& name);
  // In order of first request, from 0; past 19 the numbers are out of range
  // on purpose, so a client can meet a name that has no plug-in.
  uint32_t PluginNumber(const std::u16string& name);

 private:
  std::map<std::u16string, int32_t> objects_;
  int32_t nextObject_;
  std::map<std::u16string, uint32_t> plugins_;
  uint32_t nextPlugin_ = 0;
};

// What a reply may depend on; grows as replies learn to carry state.
struct SimState {
  NameBook names;
};

struct ReplyContext {
  const cx::ByteReader& request;  // the whole request frame
  SimState& state;
  uint32_t assignedPlugin;  // for the connect reply: chosen by the server
};

// Writes reply fields at their frame offsets (data begin at 28).
using ReplyFiller = void (*)(const ReplyContext& ctx, cx::ByteWriter& reply);

struct ReplyRow {
  int32_t code;
  const char* name;
  std::size_t dataBytes;
  ReplyFiller fill;  // null: all data zero
};

std::span<const ReplyRow> ReplyTable();
const ReplyRow* FindReply(int32_t code);
// The whole reply frame: the request's code and sequence, then the data.
std::vector<uint8_t> BuildReply(const ReplyRow& row, uint32_t sequence, const ReplyContext& ctx);

// A UTF-16 name field of a request (as the library lays it out).
std::u16string ReadName(const cx::ByteReader& request, std::size_t offset, std::size_t fieldBytes);

}  // namespace cxsim
