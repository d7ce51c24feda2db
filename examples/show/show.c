/*
 * show: a small example show. It paints three slide pictures of its own,
 * opens a show, sets the sky and the observer, and places on the dome the
 * slides, a "Welcome" text, a ring of dots, a dot at the zenith, a model,
 * a dark slide and a light. Over three seconds the sky brightens, the
 * slides grow, the text fades in, the zenith dot swells and the light is
 * carried across the sky: each a command with a duration.
 *
 *   show [HOST [PORT [PICTURE_DIR [HOLD_MS]]]]
 *
 * Defaults: 127.0.0.1 6005 . 0. Prints "show placed" when everything is
 * on the dome and has come to rest, stays connected HOLD_MS milliseconds
 * longer, then closes the connection. Exits 0 when every call succeeded,
 * 1 otherwise.
 */
#define _POSIX_C_SOURCE 200809L

#include <cxplugin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kPathUnits = 260, kWidth = 320, kHeight = 240, kRingDots = 24 };
/* How long the show's changes take, in the server's time unit (seconds). */
static const float kMoveSeconds = 3.0f;

static const double kPi = 3.14159265358979323846;
static int failures;

/* Counts and reports a call that did not return 0. */
static void Check(int32_t result, const char *what) {
  if (result == 0) return;
  ++failures;
  fprintf(stderr, "show: %s: result %d\n", what, (int)result);
}

static void SleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

/* The library takes UTF-16; the paths this show builds are ASCII. */
static int ToUtf16(const char *in, CxChar *out, size_t capacity) {
  size_t n = 0;
  for (; in[n]; ++n) {
    if ((unsigned char)in[n] >= 0x80 || n + 1 >= capacity) return 0;
    out[n] = (CxChar)in[n];
  }
  out[n] = 0;
  return 1;
}

/* ---- pictures, painted pixel by pixel into binary PPM files */

typedef void (*Paint)(double x, double y, double rgb[3]); /* x, y in 0..1 */

static double Clamp(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
static double Mix(double a, double b, double t) { return a + (b - a) * t; }

/* A sun rising over hills into a sky that goes from night to dawn. */
static void PaintSunrise(double x, double y, double rgb[3]) {
  const double top[3] = {0.05, 0.08, 0.30}, low[3] = {1.0, 0.55, 0.20};
  for (int i = 0; i < 3; ++i) rgb[i] = Mix(top[i], low[i], y * y);
  const double dx = x - 0.5, dy = y - 0.78;
  const double sun = exp(-(dx * dx + dy * dy) * 90.0);
  rgb[0] += sun, rgb[1] += 0.85 * sun, rgb[2] += 0.4 * sun;
  const double hills = 0.80 + 0.05 * sin(x * 9.0) + 0.03 * sin(x * 23.0 + 1.0);
  if (y > hills) rgb[0] = 0.06, rgb[1] = 0.05, rgb[2] = 0.09;
}

/* A ringed planet among stars. */
static void PaintPlanet(double x, double y, double rgb[3]) {
  const double dx = (x - 0.5) * 4.0 / 3.0, dy = y - 0.5;
  const unsigned hash = (unsigned)(x * 9973.0) * 2654435761u ^ (unsigned)(y * 7919.0) * 40503u;
  const double star = (hash % 397u) == 0 ? 0.9 : 0.0;
  rgb[0] = rgb[1] = rgb[2] = star;
  const double r = sqrt(dx * dx + dy * dy);
  const double ring = fabs(sqrt(dx * dx + (dy * 3.2) * (dy * 3.2)) - 0.40);
  const int ringInFront = dy > 0 || r > 0.27;
  if (r < 0.27) {
    const double band = 0.5 + 0.5 * sin(dy * 60.0);
    const double shade = Clamp(1.1 - r * 2.2);
    rgb[0] = Mix(0.75, 0.95, band) * shade, rgb[1] = Mix(0.55, 0.80, band) * shade;
    rgb[2] = Mix(0.35, 0.55, band) * shade;
  }
  if (ring < 0.035 && ringInFront) rgb[0] = 0.85, rgb[1] = 0.78, rgb[2] = 0.62;
}

/* A spiral galaxy. */
static void PaintGalaxy(double x, double y, double rgb[3]) {
  const double dx = (x - 0.5) * 4.0 / 3.0, dy = (y - 0.5) * 1.3;
  const double r = sqrt(dx * dx + dy * dy) + 1e-6, a = atan2(dy, dx);
  const double arms = pow(0.5 + 0.5 * cos(2.0 * a - 9.0 * log(r)), 3.0);
  const double glow = exp(-r * 6.0) * (0.35 + arms) + exp(-r * r * 400.0);
  rgb[0] = Clamp(glow * 1.1), rgb[1] = Clamp(glow * 0.9), rgb[2] = Clamp(glow * 1.3 + 0.04);
}

static int WritePicture(const char *path, Paint paint) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "show: cannot write %s\n", path);
    return 0;
  }
  fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  for (int j = 0; j < kHeight; ++j) {
    for (int i = 0; i < kWidth; ++i) {
      double rgb[3];
      paint((i + 0.5) / kWidth, (j + 0.5) / kHeight, rgb);
      for (int c = 0; c < 3; ++c) fputc((int)lround(Clamp(rgb[c]) * 255.0), f);
    }
  }
  return fclose(f) == 0;
}

/* ---- the show */

struct Slide {
  const char *file;
  Paint paint;
  double azimuth, elevation;
};

static const struct Slide kSlides[] = {
    {"sunrise.ppm", PaintSunrise, -50.0, 38.0},
    {"planet.ppm", PaintPlanet, 50.0, 38.0},
    {"galaxy.ppm", PaintGalaxy, 180.0, 42.0},
};
enum { kSlideCount = sizeof kSlides / sizeof kSlides[0] };

/* Object numbers. */
enum { kFirstSlide = 1, kWelcome = 5, kZenith = 6, kModel = 7, kDarkSlide = 8, kLantern = 9, kFirstDot = 10 };

static void Place(int32_t object, double azimuth, double elevation) {
  Check(CxObjectPositionSpherical(object, azimuth, elevation, 10.0, 0, 0.0f, 0.0f, 0.0f), "position");
}

int main(int argc, char **argv) {
  const char *host = argc > 1 ? argv[1] : "127.0.0.1";
  const int port = argc > 2 ? atoi(argv[2]) : 6005;
  const char *dir = argc > 3 ? argv[3] : ".";
  const long holdMs = argc > 4 ? atol(argv[4]) : 0;
  CxChar host16[kPathUnits];
  if (port <= 0 || port > 65535 || !ToUtf16(host, host16, kPathUnits)) {
    fprintf(stderr, "usage: show [HOST [PORT [PICTURE_DIR [HOLD_MS]]]] (ASCII host and folder)\n");
    return 2;
  }

  CxChar paths[kSlideCount][kPathUnits];
  for (int i = 0; i < kSlideCount; ++i) {
    char path[kPathUnits];
    snprintf(path, sizeof path, "%s/%s", dir, kSlides[i].file);
    if (!WritePicture(path, kSlides[i].paint) || !ToUtf16(path, paths[i], kPathUnits)) return 1;
  }

  const int32_t connected = CxConnect(host16, port, u"demo show");
  if (connected != 0) {
    fprintf(stderr, "show: cannot connect to %s:%d: result %d\n", host, port, (int)connected);
    return 1;
  }

  Check(CxShowOpen(u"Welcome to the dome"), "show open");
  Check(CxShowPlay(), "show play");
  Check(CxSceneDate(2026, 6, 21, 21, 30, 0, 0.0f, 0.0f, 0.0f), "sky date");
  Check(CxEyeLocation(47.37, 8.54, 0.0, 0.0, 1.0, 0.0f), "observer");
  Check(CxSceneColor(20.0, 35.0, 70.0, 0.0f), "scene colour");
  Check(CxSceneIntensity(10.0, 0.0f), "scene intensity");
  Check(CxSceneIntensity(40.0, kMoveSeconds), "scene brightening");
  Check(CxSceneSlidesetIs(paths[0]), "scene slides");
  Check(CxSceneSlidesetPlay(1), "scene slides play");

  /* Slides: a screen, its picture, its place. */
  for (int i = 0; i < kSlideCount; ++i) {
    const int32_t n = kFirstSlide + i;
    Check(CxObjectSlide(n, 1, 0), "slide");
    Check(CxObjectSlidesetIs(n, paths[i]), "slide picture");
    Check(CxObjectSlidesetPlay(n, 1), "slide play");
    Check(CxObjectScale(n, 0.4, 0.0f), "slide scale");
    Check(CxObjectScale(n, 1.2, kMoveSeconds), "slide growing");
    Place(n, kSlides[i].azimuth, kSlides[i].elevation);
  }
  /* A slide switched off: the preview outlines it. */
  Check(CxObjectSlide(kDarkSlide, 0, 0), "dark slide");
  Check(CxObjectIntensity(kDarkSlide, 0.0, 0.0f), "dark slide intensity");
  Place(kDarkSlide, 235.0, 20.0);

  CxSetFont(u"DejaVu Sans", 1, 0, 0);
  Check(CxObjectText(kWelcome, u"Welcome", 0), "text");
  Check(CxObjectColor(kWelcome, 100.0, 85.0, 35.0, 0.0f), "text colour");
  Check(CxObjectScale(kWelcome, 2.2, 0.0f), "text scale");
  Check(CxObjectIntensity(kWelcome, 0.0, 0.0f), "text dark");
  Place(kWelcome, 0.0, 30.0);
  Check(CxObjectIntensity(kWelcome, 100.0, kMoveSeconds), "text fading in");

  /* A ring of dots at 12° elevation, in a wheel of colours. */
  for (int i = 0; i < kRingDots; ++i) {
    const int32_t n = kFirstDot + i;
    const double hue = 2.0 * kPi * i / kRingDots;
    Check(CxObjectDot(n, 0), "dot");
    Check(CxObjectColor(n, 60.0 + 40.0 * cos(hue), 60.0 + 40.0 * cos(hue - 2.1), 60.0 + 40.0 * cos(hue + 2.1), 0.0f),
          "dot colour");
    Check(CxObjectDotscale(n, 40.0, 0.0f), "dot scale");
    Place(n, 360.0 * i / kRingDots, 12.0);
  }
  Check(CxObjectDot(kZenith, 0), "zenith dot");
  Check(CxObjectDotscale(kZenith, 0.0, 0.0f), "zenith dot scale");
  Check(CxObjectDotscale(kZenith, 100.0, kMoveSeconds), "zenith dot swelling");
  Place(kZenith, 0.0, 90.0);

  Check(CxObjectModel(kModel, u"models\\telescope.x"), "model");
  Check(CxObjectColor(kModel, 60.0, 100.0, 70.0, 0.0f), "model colour");
  Place(kModel, 125.0, 22.0);

  /* A lantern carried across the sky, azimuth 200° to 296°. */
  Check(CxObjectLight(kLantern), "light");
  Check(CxObjectColor(kLantern, 100.0, 70.0, 30.0, 0.0f), "light colour");
  Place(kLantern, 200.0, 55.0);
  Check(CxObjectPositionSpherical(kLantern, 296.0, 55.0, 10.0, 0, kMoveSeconds, 0.0f, 0.0f), "light carried");

  /* Every command is sent; once the changes have played out, a query's
     answer shows the server has read them all. */
  SleepMs((long)(kMoveSeconds * 1000.0f));
  uint8_t info[CX_SHOW_INFO_BYTES];
  Check(CxShowGetInfo(info), "show information");
  printf("show placed\n");
  fflush(stdout);
  if (holdMs > 0) SleepMs(holdMs);
  CxDisconnect();
  return failures ? 1 : 0;
}
