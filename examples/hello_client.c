/*
 * hello_client: connects to a show-control server, sends one free-text
 * command and prints the first system message that comes back.
 *
 *   hello_client [HOST [PORT [TEXT [NAME]]]]
 *
 * Defaults: 127.0.0.1 6005 "hello dome" "hello_client". Exits 0 when a
 * message arrived within five seconds, 1 otherwise, 2 on bad arguments.
 */
#define _POSIX_C_SOURCE 200809L

#include <cxplugin.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Command-line arguments are checked, converted from UTF-8 to UTF-16 and passed to the library,
   which connects and sends the text. The main thread then polls CxGetMessage until it yields a
   message or the deadline passes, and prints the result as UTF-8. The callback shares one atomic
   flag with that loop and carries no data, so the flag only shortens the pauses. After a
   successful connect, every return path calls CxDisconnect first. */
enum { kTextUnits = 512, kWaitMs = 5000 };

static atomic_int messageArrived;

/* Runs on the library's receive thread: only note the arrival here. */
static void CXCALLBACK OnMessage(void) { atomic_store(&messageArrived, 1); }

/* UTF-8 to zero-terminated UTF-16, cut to fit; bad bytes become U+FFFD. */
static void ToUtf16(const char *in, CxChar *out, size_t capacity) {
  const unsigned char *p = (const unsigned char *)in;
  size_t n = 0;
  /* Room for a surrogate pair and the terminator is required before each character. With capacity
     512 the last pass starts at n = 509, so even a pair ends at 511, where the zero goes. */
  while (*p && n + 2 < capacity) {
    unsigned long cp;
    int extra;
    if (*p < 0x80) {
      cp = *p, extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F, extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F, extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07, extra = 3;
    } else {
      cp = 0xFFFD, extra = 0;
    }
    ++p;
    for (; extra > 0; --extra, ++p) {
      /* The offending byte is not consumed: the outer loop reads it again as a new lead. A
         sequence cut short by the end of the string stops at its zero byte for the same reason. */
      if ((*p & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      /* For example U+1F600 leaves 0xF600, which gives the units 0xD83D and 0xDE00. */
      cp -= 0x10000;
      out[n++] = (CxChar)(0xD800 | (cp >> 10));
      out[n++] = (CxChar)(0xDC00 | (cp & 0x3FF));
    } else {
      out[n++] = (CxChar)cp;
    }
  }
  out[n] = 0;
}

/* Prints a UTF-16 text as UTF-8. */
static void PrintUtf8(const CxChar *text) {
  for (size_t i = 0; text[i]; ++i) {
    unsigned long cp = text[i];
    /* Reading text[i + 1] is within the text because text[i] is not zero; at worst it is the
       terminator, which fails the range test. */
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unsigned long)(text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      putchar((int)cp);
    } else if (cp < 0x800) {
      putchar((int)(0xC0 | (cp >> 6)));
      putchar((int)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      putchar((int)(0xE0 | (cp >> 12)));
      putchar((int)(0x80 | ((cp >> 6) & 0x3F)));
      putchar((int)(0x80 | (cp & 0x3F)));
    } else {
      putchar((int)(0xF0 | (cp >> 18)));
      putchar((int)(0x80 | ((cp >> 12) & 0x3F)));
      putchar((int)(0x80 | ((cp >> 6) & 0x3F)));
      putchar((int)(0x80 | (cp & 0x3F)));
    }
  }
}

static void PrintError(const char *what, int32_t code) {
  fprintf(stderr, "hello_client: %s failed with %d: ", what, (int)code);
  /* The library's error texts are ASCII. */
  for (const CxChar *t = CxGetErrorString(code); t && *t; ++t) fputc(*t < 0x80 ? (int)*t : '?', stderr);
  fputc('\n', stderr);
}

static long long NowMs(void) {
  struct timespec ts;
  /* The monotonic clock keeps the deadline unaffected by changes to the system time. */
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int main(int argc, char **argv) {
  const char *host = argc > 1 ? argv[1] : "127.0.0.1";
  const char *portText = argc > 2 ? argv[2] : "6005";
  const char *text = argc > 3 ? argv[3] : "hello dome";
  const char *name = argc > 4 ? argv[4] : "hello_client";
  if (argc > 5 || (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
    fprintf(stderr, "usage: hello_client [HOST [PORT [TEXT [NAME]]]]\n");
    return 2;
  }
  char *end = NULL;
  const long port = strtol(portText, &end, 10);
  /* An empty text needs its own test, since strtol then leaves end at the terminator. The range
     test also rejects overflow, which strtol clamps to the limits of long. */
  if (*portText == '\0' || *end != '\0' || port < 1 || port > 65535) {
    fprintf(stderr, "hello_client: bad port '%s'\n", portText);
    return 2;
  }

  static CxChar host16[kTextUnits], name16[kTextUnits], text16[kTextUnits];
  ToUtf16(host, host16, kTextUnits);
  ToUtf16(name, name16, kTextUnits);
  ToUtf16(text, text16, kTextUnits);

  /* Registered before connecting, so that an early message can already raise the flag. */
  CxCallbackOnMessage(OnMessage);
  int32_t rc = CxConnect(host16, (int32_t)port, name16);
  if (rc != CX_OK) {
    fprintf(stderr, "hello_client: cannot connect to %s:%ld as '%s'\n", host, port, name);
    PrintError("CxConnect", rc);
    return 1;
  }
  printf("connected to %s:%ld as '%s'\n", host, port, name);

  rc = CxSendCommand(text16);
  if (rc != CX_OK) {
    PrintError("CxSendCommand", rc);
    CxDisconnect();
    return 1;
  }
  printf("sent: %s\n", text);
  /* Shows the progress lines before the wait, even when stdout is a buffered pipe. */
  fflush(stdout);

  const long long deadline = NowMs() + kWaitMs;
  const CxChar *message;
  /* The fetch comes before the time check, so a message is still taken on the last pass. */
  while ((message = CxGetMessage()) == NULL && NowMs() < deadline) {
    /* The callback raises the flag; the short pause bounds each wait. */
    if (!atomic_exchange(&messageArrived, 0)) {
      const struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, NULL);
    }
  }
  if (!message) {
    fprintf(stderr, "hello_client: no system message within %d ms\n", kWaitMs);
    CxDisconnect();
    return 1;
  }
  printf("message: ");
  PrintUtf8(message);
  printf("\n");
  fflush(stdout);

  CxDisconnect();
  return 0;
}
