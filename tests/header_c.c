/* Compiles the public header as C11. Not linked. */
#include "cxplugin.h"
#include "cxplugin.h" /* twice: the include guard must hold */

#include <stddef.h>

_Static_assert(sizeof(CxChar) == 2, "CxChar is one UTF-16 code unit");
#if !defined(_WIN32)
_Static_assert(sizeof(CxWindowMessage) == 24, "the posted record is 24 bytes");
_Static_assert(offsetof(CxWindowMessage, wParam) == 8, "wParam follows two words");
_Static_assert(offsetof(CxWindowMessage, lParam) == 16, "lParam follows wParam");
#endif

#define CX_TABLE const
#include "header_check.inc"
