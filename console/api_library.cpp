/*
 * Forwards each console call to the matching function pointer in the bound CxApi, converting only
 * the text. Outgoing strings go out as pointers into the caller's std::u16string, and fetched
 * strings come back as new copies. Result codes pass through unchanged, for ConsoleLogic to judge.
 * No pointer is checked before its call, so BindLibrary must have succeeded first.
 */
#include "api_library.h"

#include <type_traits>

namespace cxconsole {
namespace {

// CxChar is char16_t here and a 16-bit wchar_t on Windows: the same units.
// A template, so that only the branch of the real CxChar is compiled.
template <typename Char>
const Char* UnitsAs(const std::u16string& text) {
  static_assert(sizeof(Char) == sizeof(char16_t));
  if constexpr (std::is_same_v<Char, char16_t>) {
    return text.c_str();
  } else {
    return reinterpret_cast<const Char*>(text.c_str());
  }
}

// The pointer is valid only while text lives unchanged, which covers the calls below. A zero unit
// inside text would end it early for a reader that stops at the terminator.
const CxChar* Units(const std::u16string& text) { return UnitsAs<CxChar>(text); }

// Null becomes nullopt, while a bare terminator gives an empty string, so the two stay distinct.
std::optional<std::u16string> Fetched(const CxChar* text) {
  if (text == nullptr) return std::nullopt;
  std::u16string copy;
  for (; *text != 0; ++text) copy.push_back(static_cast<char16_t>(*text));
  return copy;
}

}  // namespace

int32_t ApiLibrary::Connect(const std::u16string& host, int32_t port, const std::u16string& name) {
  return api_.CxConnect(Units(host), port, Units(name));
}

int32_t ApiLibrary::Disconnect() { return api_.CxDisconnect(); }

int32_t ApiLibrary::NotifyOnDisconnect(CxWindow window, uint32_t message) {
  return api_.CxNotifyOnDisconnect(window, message);
}

int32_t ApiLibrary::NotifyOnMessage(CxWindow window, uint32_t message) {
  return api_.CxNotifyOnMessage(window, message);
}

int32_t ApiLibrary::NotifyOnError(CxWindow window, uint32_t message) {
  return api_.CxNotifyOnError(window, message);
}

int32_t ApiLibrary::NotifyOnCommand(CxWindow window, uint32_t message) {
  return api_.CxNotifyOnCommand(window, message);
}

int32_t ApiLibrary::NotifyOnProcess(CxWindow window, uint32_t message, int32_t processValue) {
  return api_.CxNotifyOnProcess(window, message, processValue);
}

std::optional<std::u16string> ApiLibrary::GetMessage() { return Fetched(api_.CxGetMessage()); }

std::optional<std::u16string> ApiLibrary::GetCommand() { return Fetched(api_.CxGetCommand()); }

int32_t ApiLibrary::SendCommand(const std::u16string& text) { return api_.CxSendCommand(Units(text)); }

int32_t ApiLibrary::SystemMessage(const std::u16string& text) {
  return api_.CxSystemMessage(Units(text));
}

}  // namespace cxconsole
