// cxhost: runs libcxplugin in-process, the way the show-control server runs
// its plug-ins, and drives the library's adapter.
//
//   cxhost USER_PLUGIN
//
// USER_PLUGIN is the file of a user plug-in (with a slash, or a name the
// dynamic loader finds). The host sets its plug-in number, starts the
// adapter with Connect and hands the library inbound frames through
// ReceiveFromServer: a command text naming USER_PLUGIN, two more command
// texts and a plug-in information request; it ends with Disconnect.
//
// Every frame the library sends arrives at the exported ReceiveFromClient
// and is printed decoded. Requests are answered there, through
// ReceiveFromServer, before ReceiveFromClient returns: in this mode the
// library does not wait for replies.
//
// Exits 0 when every outbound frame was well formed and every inbound frame
// was taken, 1 otherwise, 2 on bad arguments.
#include <cxplugin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kPluginNumber = 3;
constexpr uint32_t kSync = 0xAA55A5A5;
constexpr std::size_t kMaxFrameBytes = 8192;
// Outbound: 16-byte head (sync, length, plug-in number, sequence), then the
// command header (code, float, sender, reserved), data from 32.
constexpr std::size_t kOutCodeOffset = 16;
constexpr std::size_t kOutSenderOffset = 24;
constexpr std::size_t kOutDataOffset = 32;
// Inbound: 12-byte head (sync, length, sequence), then the command header,
// data from 28.
constexpr std::size_t kInCodeOffset = 12;
constexpr std::size_t kInDataOffset = 28;
// The longest record a query copies out of a reply.
constexpr std::size_t kReplyDataBytes = 560;
constexpr std::size_t kMaxTextUnits = 255;

constexpr int32_t kMessageCode = 134;
constexpr int32_t kCommandCode = 156;
constexpr int32_t kPluginInfoCode = 243;
constexpr int32_t kVersionQueryCode = 246;
// The 243 answer's data: version float, 12-byte build date, 12-byte time.
constexpr std::size_t kPluginInfoDataBytes = 28;
constexpr int32_t kServerVersion = 7;
constexpr int32_t kServerEdition = 0;

// The codes the library waits on: each gets exactly one reply.
bool IsRequest(int32_t code) { return code == 231 || code == 234 || code == 240 || (code >= 244 && code <= 258); }

uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string ToUtf16(std::string_view in) {
  std::u16string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto lead = static_cast<unsigned char>(in[i++]);
    constexpr unsigned char kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
    const int extra = lead < 0x80 ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    char32_t cp = extra < 0 ? 0xFFFD : lead & kLeadBits[extra];
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= in.size() || (static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(in[i]) & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 | (cp - 0x10000) >> 10);
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A UTF-16LE text of at most `bytes` bytes, up to its zero unit, as UTF-8.
std::string WireTextToUtf8(const uint8_t* p, std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    char32_t cp = static_cast<char32_t>(p[i] | p[i + 1] << 8);
    if (cp == 0) break;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes) {
      const char32_t low = static_cast<char32_t>(p[i + 2] | p[i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
  }
  return out;
}

// A zero-terminated narrow text in a field of `bytes` bytes.
std::string FieldText(const uint8_t* p, std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes && p[i]; ++i) out += static_cast<char>(p[i]);
  return out;
}

int failures = 0;
uint32_t inboundSequence = 0;

// One frame from the "server" to the library, data from offset 28.
class InboundFrame {
 public:
  InboundFrame(int32_t code, uint32_t sequence, std::size_t dataBytes) : length_(kInDataOffset + dataBytes) {
    PutU32(bytes_.data() + 0, kSync);
    PutU32(bytes_.data() + 4, static_cast<uint32_t>(length_));
    PutU32(bytes_.data() + 8, sequence);
    PutU32(bytes_.data() + kInCodeOffset, static_cast<uint32_t>(code));
  }
  uint8_t* Data() { return bytes_.data() + kInDataOffset; }
  void Deliver(const char* what) {
    if (ReceiveFromServer(bytes_.data(), static_cast<int32_t>(length_)) != 1) {
      std::printf("   the library did not take the %s\n", what);
      ++failures;
    }
  }

 private:
  std::array<uint8_t, kMaxFrameBytes> bytes_{};
  std::size_t length_;
};

void SendCommandText(const std::u16string& text) {
  const uint32_t sequence = inboundSequence++;
  const std::size_t bytes = 2 * (text.size() + 1);
  InboundFrame f(kCommandCode, sequence, bytes);
  for (std::size_t i = 0; i < text.size(); ++i) {
    f.Data()[2 * i] = static_cast<uint8_t>(text[i]);
    f.Data()[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  std::printf("-> %d seq %u: command \"%s\"\n", kCommandCode, static_cast<unsigned>(sequence),
              WireTextToUtf8(f.Data(), bytes).c_str());
  f.Deliver("command text");
}

void SendPluginInfoRequest() {
  const uint32_t sequence = inboundSequence++;
  std::printf("-> %d seq %u: plug-in information request\n", kPluginInfoCode, static_cast<unsigned>(sequence));
  InboundFrame(kPluginInfoCode, sequence, 0).Deliver("information request");
}

// Answers a request with its own sequence and code. Only the version query
// gets values; other records come back zeroed.
void Answer(int32_t code, uint32_t sequence) {
  InboundFrame reply(code, sequence, kReplyDataBytes);
  if (code == kVersionQueryCode) {
    PutU32(reply.Data(), static_cast<uint32_t>(kServerVersion));
    PutU32(reply.Data() + 4, static_cast<uint32_t>(kServerEdition));
    std::printf("   request, answered with version %d, edition %d\n", kServerVersion, kServerEdition);
  } else {
    std::printf("   request, answered with a zeroed record\n");
  }
  reply.Deliver("reply");
}

}  // namespace

// The host transport: the library hands every outbound frame, head
// included, to this function of the executable, which must export it.
#if defined(_WIN32)
#define CXHOST_EXPORT __declspec(dllexport)
#else
#define CXHOST_EXPORT
#endif
extern "C" CXHOST_EXPORT int32_t CXCALLBACK ReceiveFromClient(const void* frame, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(frame);
  const auto n = static_cast<std::size_t>(length);
  if (!p || length < static_cast<int32_t>(kOutDataOffset) || n > kMaxFrameBytes || GetU32(p) != kSync ||
      GetU32(p + 4) != n) {
    std::printf("<- malformed frame of %d bytes\n", static_cast<int>(length));
    ++failures;
    return 0;
  }
  const int32_t plugin = GetI32(p + 8);
  const uint32_t sequence = GetU32(p + 12);
  const int32_t code = GetI32(p + kOutCodeOffset);
  const int32_t sender = GetI32(p + kOutSenderOffset);
  std::printf("<- %d seq %u plug-in %d sender %d", code, static_cast<unsigned>(sequence), plugin, sender);
  if (plugin != kPluginNumber || sender != kPluginNumber + 2) {
    std::printf(": expected plug-in %d and sender %d\n", kPluginNumber, kPluginNumber + 2);
    ++failures;
    return 0;
  }

  const uint8_t* data = p + kOutDataOffset;
  const std::size_t dataBytes = n - kOutDataOffset;
  if (code == kMessageCode) {
    std::printf(": system message \"%s\"\n", WireTextToUtf8(data, dataBytes).c_str());
  } else if (code == kPluginInfoCode && dataBytes >= kPluginInfoDataBytes) {
    std::printf(": plug-in information, version %g, built \"%s\" \"%s\"\n",
                static_cast<double>(std::bit_cast<float>(GetU32(data))),
                FieldText(data + 4, CX_BUILD_DATE_BYTES).c_str(), FieldText(data + 16, CX_BUILD_DATE_BYTES).c_str());
  } else {
    std::printf(": %zu data bytes\n", dataBytes);
    if (IsRequest(code)) Answer(code, sequence);
  }
  std::fflush(stdout);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cxhost USER_PLUGIN\n");
    return 2;
  }
  const std::u16string pluginFile = ToUtf16(argv[1]);
  if (pluginFile.empty() || pluginFile.size() > kMaxTextUnits) {
    std::fprintf(stderr, "cxhost: the plug-in's name must have 1 to %zu characters\n", kMaxTextUnits);
    return 2;
  }

  SetPluginNumber(kPluginNumber);
  std::printf("host: library version %g, plug-in number %d\n", static_cast<double>(GetPluginVersion()),
              kPluginNumber);
  std::printf("host: Connect()\n");
  if (const int32_t rc = Connect(); rc != 0) {
    std::printf("host: Connect returned %d\n", static_cast<int>(rc));
    ++failures;
  }

  SendCommandText(pluginFile);
  SendCommandText(u"hello dome");
  SendCommandText(u"version");
  SendPluginInfoRequest();

  std::printf("host: Disconnect()\n");
  Disconnect();

  std::printf("host: %s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
