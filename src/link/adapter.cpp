// The plug-in adapter. After Connect the first command text names the user
// plug-in library to load; every later text goes to its "Command". Every
// failure becomes a system message to the server; none stops the adapter.
//
// Threads: all of it runs on the host's calling threads, without locks. The
// module handle, the bindings and the name-received flag are atomics, so
// calls the host makes one after another on different threads see each
// other's work. The DLL name is written only by the call that takes the
// first text and is published with the flag once loading is done.
#include <atomic>
#include <cstddef>

#include "cxplugin.h"
#include "link/adapter.h"
#include "link/errors.h"
#include "link/text.h"
#include "link/wire.h"
#include "platform/platform.h"

namespace cx {
namespace {

using InitFn = void(CXCALLBACK*)(void* module);
using CommandFn = void(CXCALLBACK*)(const CxChar* text);
using DoneFn = void(CXCALLBACK*)(void);

constexpr std::size_t kUnits = 260;
// The longest text CxSystemMessage carries: its field is 516 bytes.
constexpr std::size_t kMessageChars = 257;

// A system message with the DLL name between two fixed parts.
struct MessageForm {
  const CxChar* before;
  const CxChar* after;
};
constexpr MessageForm kCannotLoad{CX_TEXT("Could not load DLL: "), CX_TEXT("")};
constexpr MessageForm kNoInit{CX_TEXT("Could not find the Init function for the DLL: "), CX_TEXT("")};
constexpr MessageForm kLoaded{CX_TEXT("... "), CX_TEXT(" DLL loaded")};
constexpr MessageForm kNoCommand{CX_TEXT("Could not find the Command function for DLL: "), CX_TEXT("")};
constexpr const CxChar* kWaiting = CX_TEXT("cxplugin loaded, waiting for DLL name ...");

struct Adapter {
  std::atomic<platform::Module> userModule{nullptr};
  CxChar dllName[kUnits] = {};
  std::atomic<bool> nameReceived{false};
  std::atomic<InitFn> init{nullptr};
  std::atomic<CommandFn> command{nullptr};
  std::atomic<DoneFn> done{nullptr};
};

Adapter adapter;

std::size_t Append(CxChar* out, std::size_t at, const CxChar* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[at + i] = text[i];
  return at + count;
}

// A name that would make the message longer than one system message is cut
// at its end to the units that fit, dropping a high surrogate left without
// its pair. A failed send has been reported by CxSystemMessage.
void Say(const MessageForm& form, const CxChar* name) {
  const std::size_t before = TextLength(form.before);
  const std::size_t after = TextLength(form.after);
  std::size_t nameUnits = TextLength(name);
  if (before + nameUnits + after > kMessageChars) {
    nameUnits = kMessageChars - before - after;
    if (nameUnits && IsHighSurrogate(name[nameUnits - 1])) --nameUnits;
  }
  CxChar text[kUnits];
  std::size_t n = Append(text, 0, form.before, before);
  n = Append(text, n, name, nameUnits);
  n = Append(text, n, form.after, after);
  text[n] = 0;
  CxSystemMessage(text);
}

void LoadUserPlugin(const CxChar* name) {
  CopyText(adapter.dllName, kUnits, name);
  const platform::Module m = platform::LoadModule(name);
  if (!m) {
    Say(kCannotLoad, name);
    return;
  }
  adapter.userModule = m;
  const auto init = reinterpret_cast<InitFn>(platform::FindSymbol(m, "Init"));
  adapter.init = init;
  adapter.command = reinterpret_cast<CommandFn>(platform::FindSymbol(m, "Command"));
  adapter.done = reinterpret_cast<DoneFn>(platform::FindSymbol(m, "Done"));
  if (!init) {
    Say(kNoInit, name);  // stays loaded; "Command" and "Done" stay bound
    return;
  }
  init(platform::SelfModule());
  Say(kLoaded, name);
}

void Relay(const CxChar* text) {
  if (const CommandFn command = adapter.command.load())
    command(text);
  else
    Say(kNoCommand, adapter.dllName);
}

// The command callback: runs after each inbound command frame. The first
// text is claimed before loading, so a text that arrives while "Init" runs
// is relayed rather than taken as another name.
void CXCALLBACK CommandPump() {
  while (const CxChar* fetched = CxGetCommand()) {
    CxChar text[kUnits];
    CopyText(text, kUnits, fetched);  // queued texts hold at most 255 units
    if (adapter.nameReceived.exchange(true, std::memory_order_acq_rel)) {
      Relay(text);
      continue;
    }
    LoadUserPlugin(text);
    adapter.nameReceived.store(true, std::memory_order_release);  // publishes the DLL name
  }
}

// The disconnect callback. The bindings are forgotten before the library
// goes, so nothing can pick up a pointer into it afterwards.
void CXCALLBACK FinishAdapter() {
  if (const DoneFn done = adapter.done.load()) done();
  adapter.init = nullptr;
  adapter.command = nullptr;
  adapter.done = nullptr;
  if (const platform::Module m = adapter.userModule.exchange(nullptr)) platform::UnloadModule(m);
}

}  // namespace

// A user plug-in loaded before is forgotten, not finished: only Disconnect
// calls its "Done" and unloads it.
int32_t StartAdapter() {
  CxCallbackOnCommand(CommandPump);
  CxCallbackOnDisconnect(FinishAdapter);
  adapter.userModule = nullptr;
  adapter.init = nullptr;
  adapter.command = nullptr;
  adapter.done = nullptr;
  adapter.dllName[0] = 0;
  adapter.nameReceived.store(false, std::memory_order_release);
  CxSystemMessage(kWaiting);
  return kOk;
}

}  // namespace cx
