/*
 * Turns control events and library notifications into calls on the view and the library, with
 * connected_ deciding which of them take effect. Checking the connect box reads the texts,
 * connects and registers five window messages; their identifiers later return through
 * HandleNotification, which picks the handler. Sending a command and fetching a message or command
 * do nothing while not connected. The free functions at the end keep no state: they parse the
 * port, fold case and convert between UTF-8 and UTF-16, replacing bad input instead of reporting
 * it.
 */
#include "console_logic.h"

#include <limits>

namespace cxconsole {

ConsoleLogic::ConsoleLogic(ConsoleView& view, ConsoleLibrary& library, CxWindow window)
    : view_(view), library_(library), window_(window) {}

void ConsoleLogic::SetConnected(bool state) {
  connected_ = state;
  view_.SetConnectedShown(state);
  view_.SetSendEnabled(state);
}

void ConsoleLogic::CheckBox1Click() {
  if (!view_.ConnectChecked()) {
    // The state changes when the library announces the end (HandleDisconnect).
    library_.Disconnect();
    return;
  }
  const std::u16string name = view_.NameText();
  const int32_t port = ParsePort(view_.PortText());
  const std::u16string host = view_.HostText();
  // Only a result of 0 counts as connected. Any other value shows the disconnected state and skips
  // the registrations below.
  SetConnected(library_.Connect(host, port, name) == 0);
  if (!connected_) return;
  // A new connection carries no disconnect registration, so all five are
  // made again after every successful connect. Results are not looked at.
  library_.NotifyOnDisconnect(window_, kMsgDisconnect);
  library_.NotifyOnCommand(window_, kMsgCommand);
  library_.NotifyOnProcess(window_, kMsgProcess, kProcessValue);
  library_.NotifyOnError(window_, kMsgError);
  library_.NotifyOnMessage(window_, kMsgMessage);
}

void ConsoleLogic::ButtonSendClick() {
  if (!connected_) return;
  library_.SendCommand(view_.CommandText());
  view_.SetCommandText(std::u16string());
}

bool ConsoleLogic::EditCommandKeyDown(int key) {
  if (key != kEnterKey) return false;
  ButtonSendClick();  // also while the button is disabled; it checks the state itself
  return true;
}

void ConsoleLogic::HandleDisconnect() { SetConnected(false); }

void ConsoleLogic::HandleMessage() {
  // While not connected the text stays queued in the library.
  if (!connected_) return;
  // Takes one message per notification. If nothing is queued, an empty line is appended.
  view_.AppendMessage(library_.GetMessage().value_or(std::u16string()));
}

void ConsoleLogic::HandleError() {}

void ConsoleLogic::HandleProcess() {}

void ConsoleLogic::HandleCommand() {
  if (!connected_) return;
  // An empty queue is treated as empty text, which matches no command and so is answered with the
  // bare prefix.
  const std::u16string text = library_.GetCommand().value_or(std::u16string());
  const std::u16string folded = FoldAsciiLower(text);
  if (folded == u"clear") {
    view_.ClearMessages();
  } else if (folded == u"close") {
    view_.CloseWindow();
  } else {
    // The answer quotes the text as received, not the folded form: "Foo" gives "Unknown
    // Command:Foo".
    library_.SystemMessage(kUnknownCommandPrefix + text);
  }
}

bool ConsoleLogic::HandleNotification(uint32_t message) {
  struct Route {
    uint32_t message;
    void (ConsoleLogic::*handler)();
  };
  static constexpr Route kRoutes[] = {
      {kMsgDisconnect, &ConsoleLogic::HandleDisconnect}, {kMsgMessage, &ConsoleLogic::HandleMessage},
      {kMsgError, &ConsoleLogic::HandleError},           {kMsgCommand, &ConsoleLogic::HandleCommand},
      {kMsgProcess, &ConsoleLogic::HandleProcess},
  };
  for (const Route& route : kRoutes) {
    if (route.message == message) {
      (this->*route.handler)();
      return true;
    }
  }
  return false;
}

int32_t ParsePort(std::u16string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Covers both empty text and a sign with no digits after it.
  if (i == text.size()) return kFallbackPort;
  // One past INT32_MAX is allowed while reading, for INT32_MIN.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return kFallbackPort;
    value = value * 10 + (c - u'0');
    // Checking after each digit keeps value at or below 21474836489 before it is rejected, so the
    // 64-bit sum cannot overflow however long the text is.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return kFallbackPort;
  }
  if (negative) value = -value;
  // Catches 2147483648 without a minus sign, which the loop lets through; with the sign it is
  // INT32_MIN and is accepted.
  if (value > std::numeric_limits<int32_t>::max()) return kFallbackPort;
  return static_cast<int32_t>(value);
}

std::u16string FoldAsciiLower(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t code = 0;
    // The smallest code point that needs this length, used to reject overlong forms. The bytes C0
    // 80 decode to 0, below 0x80, so each of them becomes U+FFFD.
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1, code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    }
    // A length of 0 means the byte cannot start a sequence. The bounds test comes before the loop,
    // so a sequence cut off by the end of text is never read past it.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;  // resynchronise on the next byte
      continue;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give
      // DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a starting size, since one unit can need up to three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Reverses the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The
      // extra increment skips the low surrogate, which would otherwise be read again as a lone
      // one.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;  // a lone surrogate
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      // U+00E9 becomes C3 A9: the top bits, 3, go into the lead byte and the low six, 0x29, into
      // the continuation byte.
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace cxconsole
