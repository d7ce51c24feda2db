// cxsim: a stand-in show-control server for development and tests.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "output.h"
#include "platform/os.h"
#include "recorder.h"
#include "relay.h"
#include "replay.h"
#include "run.h"

#ifdef CXSIM_HTTP
#include <memory>
#include <optional>

#include "content.h"
#include "web_server.h"
#endif

#ifdef CXSIM_RENDER
#include "render_command.h"
#endif

namespace {

constexpr char kUsage[] =
    "usage: cxsim [--host HOST] [--port PORT] [--trace] [--forward HOST:PORT] [--max-pending BYTES] [--edition N]\n"
    "             [--no-control] [--view] [--snapshot-at-exit FILE] [--http PORT] [--http-host HOST]\n"
    "             [--record FILE]\n"
    "       cxsim replay FILE --to HOST:PORT [--speed X] [--check]   (cxsim replay --help)\n"
    "       cxsim render FILE -o OUTPUT [--size N] [--fps F] [--from T] [--to T] [--clean]\n"
    "                       a recording as dome-master video: cxsim render --help\n"
    "  --host HOST          address to listen on (default 127.0.0.1)\n"
    "  --port PORT          TCP port, 0 for any free one (default 6005)\n"
    "  --trace              print every received frame on stdout (relaying: both\n"
    "                       directions, with the time); while stdout is not read\n"
    "                       fast enough lines are dropped, and counted\n"
    "  --forward HOST:PORT  relay: carry each client's connection to that server,\n"
    "                       byte for byte both ways, instead of answering it\n"
    "  --max-pending BYTES  bytes queued for a client that does not read before\n"
    "                       it is dropped; a relay does not drop it but holds back\n"
    "                       the other side until it has read (default 1048576)\n"
    "  --edition N          edition word of the version reply, an int32; non-zero is\n"
    "                       CxM (default 0)\n"
    "  --no-control         do not read control lines from standard input\n"
    "  --view               show the dome, the clients and the frames received in a window\n"
    "  --snapshot-at-exit FILE\n"
    "                       write the dome as a 1024-pixel PNG picture when cxsim stops\n"
    "  --http PORT          serve the live dome page over HTTP on PORT, 0 for any free one\n"
    "  --http-host HOST     address the page is served on (default 127.0.0.1)\n"
    "  --record FILE        write every frame received and sent, with its time, to\n"
    "                       FILE, a pcapng capture that Wireshark reads (relaying:\n"
    "                       both directions)\n"
    "Control lines on standard input: type 'help'.\n";

#ifdef CXSIM_HTTP
constexpr bool kHttpBuilt = true;
#else
constexpr bool kHttpBuilt = false;
#endif
#ifdef CXSIM_RENDER
constexpr bool kRenderBuilt = true;
#else
constexpr bool kRenderBuilt = false;
#endif

void Usage(std::FILE* to) {
  std::fputs(kUsage, to);
  if (!cxsim::ViewBuilt())
    std::fputs("This cxsim was built without the view: --view and --snapshot-at-exit fail.\n", to);
  if (!kHttpBuilt) std::fputs("This cxsim was built without HTTP: --http and --http-host fail.\n", to);
  if (!kRenderBuilt) std::fputs("This cxsim was built without render (Qt 6 and FFmpeg's libraries).\n", to);
}

// Why an argument was refused, read from the usage text: an option it does
// not list, a listed option without its value (its line names one), or a
// value the option cannot take.
std::string ArgumentError(std::string_view arg, const char* value) {
  const std::string_view usage = kUsage;
  std::size_t at = std::string_view::npos;
  if (arg.substr(0, 2) == "--") {
    for (std::size_t p = usage.find("\n  " + std::string(arg)); p != std::string_view::npos;
         p = usage.find("\n  " + std::string(arg), p + 1)) {
      const char after = usage[p + 3 + arg.size()];
      if (after == ' ' || after == '\n') {
        at = p + 3 + arg.size();
        break;
      }
    }
  }
  if (arg.substr(0, 1) != "-") return "unexpected argument '" + std::string(arg) + "'";
  if (at == std::string_view::npos) return "unknown option '" + std::string(arg) + "'";
  const bool takesValue = usage[at] == ' ' && usage[at + 1] >= 'A' && usage[at + 1] <= 'Z';
  if (takesValue && !value) return std::string(arg) + " needs a value";
  return "bad value '" + std::string(value ? value : "") + "' for " + std::string(arg);
}

bool ParseUnsigned(const char* text, unsigned long long max, unsigned long long& out) {
  if (!text || !*text || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0' && out <= max;
}

bool ParseInt32(const char* text, int32_t& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Only one of them runs; a stop request reaches whichever does.
void RequestStop() {
  cxsim::Server::RequestStop();
  cxsim::Relay::RequestStop();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "render") {
#ifdef CXSIM_RENDER
    return cxsim::render::RenderCommand(argc - 1, argv + 1);
#else
    std::fputs(
        "cxsim: built without render (it needs Qt 6 and FFmpeg's libavcodec, libavfilter, libavformat and "
        "libswscale)\n",
        stderr);
    return 2;
#endif
  }

  if (argc > 1 && std::string_view(argv[1]) == "replay") return cxsim::ReplayMain(argc - 1, argv + 1);
  cxsim::ServerOptions options;
  std::optional<cxsim::RelayTarget> forward;
  cxsim::ViewOptions view;
  long httpPort = -1;  // none
  std::string httpHost = "127.0.0.1";
  std::string recordFile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n = 0;
    if (arg == "--host" && value) {
      options.host = value;
      ++i;
    } else if (arg == "--port" && ParseUnsigned(value, 65535, n)) {
      options.port = static_cast<uint16_t>(n);
      ++i;
    } else if (arg == "--max-pending" && ParseUnsigned(value, ~0ull, n) && n > 0) {
      options.maxPendingBytes = static_cast<std::size_t>(n);
      ++i;
    } else if (arg == "--edition" && ParseInt32(value, options.edition)) {
      ++i;
    } else if (cxsim::RelayTarget target; arg == "--forward" && value && cxsim::ParseRelayTarget(value, target)) {
      forward = target;
      ++i;
    } else if (arg == "--http" && ParseUnsigned(value, 65535, n)) {
      httpPort = static_cast<long>(n);
      ++i;
    } else if (arg == "--http-host" && value) {
      httpHost = value;
      ++i;
    } else if (arg == "--record" && value) {
      recordFile = value;
      ++i;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--no-control") {
      options.readControl = false;
    } else if (arg == "--view") {
      view.window = true;
    } else if (arg == "--snapshot-at-exit" && value) {
      view.exitSnapshot = value;
      ++i;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "cxsim: %s\n", ArgumentError(arg, value).c_str());
      Usage(stderr);
      return 2;
    }
  }

  std::string error;
  if (!cxsim::os::StartProcess(&RequestStop, error)) {
    std::fprintf(stderr, "cxsim: %s\n", error.c_str());
    return 1;
  }
  // Finished when cxsim stops, whichever way it runs.
  std::shared_ptr<cxsim::Recorder> recorder;
  if (!recordFile.empty()) {
    recorder = cxsim::Recorder::Open(recordFile, error);
    if (!recorder) {
      std::fprintf(stderr, "cxsim: %s\n", error.c_str());
      return 1;
    }
    options.recorder = recorder;
  }
  struct FinishRecording {
    std::shared_ptr<cxsim::Recorder>& recorder;
    ~FinishRecording() {
      if (recorder) recorder->Finish();
    }
  } finishRecording{recorder};
  if (forward) {
    // A relay keeps no state of its own to draw.
    if (view.window || !view.exitSnapshot.empty() || httpPort >= 0) {
      std::fputs("cxsim: --view, --snapshot-at-exit and --http draw cxsim's own state; not with --forward\n", stderr);
      return 2;
    }
    cxsim::Relay relay(options, *forward);
    const int status = relay.Run();
    cxsim::FinishOutput();
    return status;
  }

#ifdef CXSIM_HTTP
  // The page reads what the loop publishes for views, on threads of its own.
  std::unique_ptr<cxsim::web::WebServer> web;
  if (httpPort >= 0) {
    options.hub = std::make_shared<cxsim::SnapshotHub>();
    cxsim::web::WebOptions webOptions;
    webOptions.host = httpHost;
    webOptions.port = static_cast<uint16_t>(httpPort);
    web = std::make_unique<cxsim::web::WebServer>(webOptions, cxsim::web::DomeContent(), options.hub);
    std::string error;
    if (!web->Start(error)) {
      std::fprintf(stderr, "cxsim: %s\n", error.c_str());
      return 1;
    }
    options.listening = [&web] {
      const std::vector<std::string> at = web->Addresses();
      for (std::size_t i = 0; i < at.size(); ++i)
        cxsim::Out(std::string("dome page ") + (i ? "also at " : "at ") + at[i]);
      if (web->OpenToNetwork())
        cxsim::Log(
            "warning: the dome page is open to the network: anyone who can reach this machine on port %u can "
            "read the state, the show and the clients' commands",
            static_cast<unsigned>(web->port()));
    };
  }
#else
  if (httpPort >= 0) {
    std::fputs("cxsim: built without HTTP (Boost and nlohmann-json were not found)\n", stderr);
    return 2;
  }
#endif

  const int status = cxsim::RunCxsim(std::move(options), view);
  cxsim::FinishOutput();
  return status;
}
