// Compiles the public header as C++20. Not linked.
#include "cxplugin.h"
#include "cxplugin.h"  // twice: the include guard must hold

#include <cstddef>
#include <iterator>
#include <type_traits>

#if defined(_WIN32)
static_assert(std::is_same_v<CxChar, wchar_t>);
#else
static_assert(std::is_same_v<CxChar, char16_t>, "u\"...\" literals are CxChar texts");
static_assert(sizeof(CxWindowMessage) == 24 && std::is_trivially_copyable_v<CxWindowMessage>);
static_assert(offsetof(CxWindowMessage, wParam) == 8 && offsetof(CxWindowMessage, lParam) == 16);
#endif
static_assert(sizeof(CxChar) == 2);

using std::size_t;
#define CX_TABLE constexpr
#include "header_check.inc"

// The codes are numbered 0 to 47 without gaps, in table order.
constexpr bool CodesAreDense() {
  for (size_t i = 0; i < std::size(kResultCodes); ++i)
    if (kResultCodes[i] != static_cast<int32_t>(i)) return false;
  return true;
}
static_assert(CodesAreDense() && std::size(kResultCodes) == 48);
