// cxplugin.hpp: a C++17 layer over the C interface of cxplugin.h.
//
// Header-only, adds no export: each method is one call of the C function it
// is named after, plus the check of its result. Differences from the C calls:
//
// - Texts are UTF-8 (std::string_view in, std::string out); the layer
//   converts them to and from the library's UTF-16.
// - Every non-zero result throws cx::Error (cx::ConnectError for a failed
//   connect), carrying the code and the library's text for it; a
//   ConnectError adds the host, the port and what the system tells of the
//   cause.
// - Queries return their outputs: a number, or a struct (Vector, Spherical,
//   Attitude, Color, ...) with the C parameters' names.
// - Callbacks are std::function objects, kept alive by the Dome.
//
// The library holds one connection per process, so one Dome is live at a
// time: constructing a second while one lives throws std::logic_error, and so
// does any use of a Dome that was moved from.
//
//   cx::Dome dome{"127.0.0.1", 6005, "show"};
//   dome.units(cx::Angles::degrees, cx::Handedness::right);
//   dome.object(1).position_spherical(90, 30, 10);       // azimuth, elevation, distance
//   cx::Spherical where = dome.object(1).get_position_spherical();
//
// Method names are the C names without their family prefix, in snake_case:
// CxObjectPositionSpherical -> dome.object(n).position_spherical(...),
// CxSceneDateJulian -> dome.sky().date_julian(...), CxEyeLocation ->
// dome.observer().location(...). Durations are in the server's time unit
// (seconds, not confirmed) and default to 0;
// angles and coordinates follow dome.units().
#ifndef CXPLUGIN_HPP
#define CXPLUGIN_HPP

#include <cxplugin.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace cx {

namespace detail {

using Text = std::basic_string<CxChar>;

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
inline Text to_cx(std::string_view in) {
  Text out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const auto lead = static_cast<unsigned char>(in[i++]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    char32_t cp = extra <= 0 ? (extra == 0 ? lead : 0xFFFD) : lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= in.size() || (static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      out += static_cast<CxChar>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<CxChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<CxChar>(cp);
    }
  }
  return out;
}

// Zero-terminated UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string to_utf8(const CxChar* in) {
  std::string out;
  for (std::size_t i = 0; in && in[i]; ++i) {
    char32_t cp = static_cast<char16_t>(in[i]);
    const char32_t next = static_cast<char16_t>(in[i + 1]);
    if (cp >= 0xD800 && cp <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
  }
  return out;
}

}  // namespace detail

// A non-zero result code of the library, with its text (CxGetErrorString())
// as what().
class Error : public std::runtime_error {
 public:
  explicit Error(int32_t code) : std::runtime_error(detail::to_utf8(CxGetErrorString(code))), code_(code) {}
  int32_t code() const noexcept { return code_; }
  // The library's text for the code.
  const char* text() const noexcept { return std::runtime_error::what(); }

 private:
  int32_t code_;
};

// CxConnect failed: 34 (cannot connect), 35 (no plug-in number free), 28.
// what() adds the host and port and, when known, the cause to the library's
// text: "Cannot connect to host machine at 10.0.0.9:6005: Connection refused".
class ConnectError : public Error {
 public:
  ConnectError(int32_t code, std::string host, int32_t port, std::string cause = {})
      : Error(code), host_(std::move(host)), port_(port), cause_(std::move(cause)) {
    what_ = std::string(text()) + " at " + host_ + ":" + std::to_string(port_) + (cause_.empty() ? "" : ": " + cause_);
  }
  const char* what() const noexcept override { return what_.c_str(); }
  const std::string& host() const noexcept { return host_; }
  int32_t port() const noexcept { return port_; }
  // Why no connection came about, as the system tells it ("Connection
  // refused", "cannot resolve the host name (...)", "timed out ..."); empty
  // when unknown.
  const std::string& cause() const noexcept { return cause_; }

 private:
  std::string host_;
  int32_t port_;
  std::string cause_;
  std::string what_;
};

namespace detail {

// Why a TCP connection to host:port fails, found by trying once more as the
// library does (the first IPv4 address of the name) and waiting up to 2 s for
// an answer. Empty when that try connects, and on Windows, where the layer
// does not look.
inline std::string connect_cause(const std::string& host, int32_t port) {
#if defined(_WIN32)
  (void)host;
  (void)port;
  return {};
#else
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int e = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); e != 0)
    return std::string("cannot resolve the host name (") + gai_strerror(e) + ")";
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return {};
  int error = 0;
  if (::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0 &&
      ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
  }
  if (error == EINPROGRESS) {
    constexpr int kPatienceMs = 2000;
    pollfd ready{s, POLLOUT, 0};
    int n;
    while ((n = ::poll(&ready, 1, kPatienceMs)) < 0 && errno == EINTR) {
    }
    socklen_t size = sizeof error;
    if (n == 0)
      error = ETIMEDOUT;
    else if (n < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
      error = 0;
  }
  ::close(s);
  if (error == ETIMEDOUT) return "timed out (no answer within 2 s)";
  return error ? std::system_category().message(error) : std::string();
#endif
}

inline void check(int32_t result) {
  if (result != CX_OK) throw Error(result);
}

// A text argument converted for the length of one call.
struct TextArg {
  Text text;
  operator const CxChar*() const { return text.c_str(); }
};
template <class T>
T pass(T value) {
  return value;
}
inline TextArg pass(std::string_view text) { return {to_cx(text)}; }

// Calls a C function with the arguments passed through and checks its result.
template <class F, class... A>
void call(F function, A... args) {
  check(function(pass(args)...));
}
// Calls a C query whose last parameter is one output, and returns it.
template <class T, class F, class... A>
T get(F function, A... args) {
  T value{};
  call(function, args..., &value);
  return value;
}
// Calls a C query that fills a caller record of N bytes, and returns it.
template <std::size_t N, class F, class... A>
std::array<unsigned char, N> record(F function, A... args) {
  std::array<unsigned char, N> value{};
  call(function, args..., value.data());
  return value;
}

}  // namespace detail

// Query results, with the C parameters' names.
struct Vector {
  double x = 0, y = 0, z = 0;
};
struct Spherical {
  double azimuth = 0, elevation = 0, distance = 0;
};
using Astro = Spherical;
struct Attitude {
  double angle1 = 0, angle2 = 0, angle3 = 0;
  int32_t mode = 0;  // the object's attitude mode; 0 for the scene
};
struct Color {
  double red = 0, green = 0, blue = 0;
};
struct Location {
  double latitude = 0, longitude = 0, third_value = 0, fourth_angle = 0, time_zone = 0;
};
struct Tally {
  int32_t tally1 = 0, tally2 = 0;
};
struct Version {
  int32_t version = 0;
  int32_t edition = 0;  // non-zero: the CxM edition
};
// Information records the server fills and the library passes through.
using PluginInfo = std::array<unsigned char, CX_PLUGIN_INFO_BYTES>;
using ScriptInfo = std::array<unsigned char, CX_SCRIPT_INFO_BYTES>;
using SystemStats = std::array<unsigned char, CX_SYSTEM_STATS_BYTES>;
using ShowInfo = std::array<unsigned char, CX_SHOW_INFO_BYTES>;
using MediaInfo = std::array<unsigned char, CX_MEDIA_INFO_BYTES>;

enum class Angles { degrees, radians };
enum class Handedness { right, left };

// After a drop, connect again: first after initial_delay, then with the delay
// doubled up to max_delay, at most `attempts` times (0: until it succeeds or
// the Dome goes).
struct Reconnect {
  std::chrono::milliseconds initial_delay{200};
  std::chrono::milliseconds max_delay{5000};
  int attempts = 0;
};

// One object, by number (1..4999; some commands also take 0). Cheap to copy;
// the commands go through the Dome's connection.
class Object {
 public:
  explicit Object(int32_t number) : n_(number) {}
  int32_t number() const { return n_; }

  void add(int32_t object) const { detail::call(CxObjectAdd, n_, object); }
  void remove(int32_t object) const { detail::call(CxObjectRemove, n_, object); }
  void remove_all() const { detail::call(CxObjectRemoveAll, n_); }
  void delete_() const { detail::call(CxObjectDelete, n_); }
  void init() const { detail::call(CxObjectInit, n_); }
  void reset() const { detail::call(CxObjectReset, n_); }
  void position(double x, double y, double z, int32_t extra = 0, float duration1 = 0, float duration2 = 0,
                float duration3 = 0) const {
    detail::call(CxObjectPosition, n_, x, y, z, extra, duration1, duration2, duration3);
  }
  void position_relative(double x, double y, double z, int32_t extra = 0, float duration1 = 0, float duration2 = 0,
                         float duration3 = 0) const {
    detail::call(CxObjectPositionRelative, n_, x, y, z, extra, duration1, duration2, duration3);
  }
  void position_spherical(double azimuth, double elevation, double distance, int32_t extra = 0, float duration1 = 0,
                          float duration2 = 0, float duration3 = 0) const {
    detail::call(CxObjectPositionSpherical, n_, azimuth, elevation, distance, extra, duration1, duration2, duration3);
  }
  void position_astro(double azimuth, double elevation, double distance, int32_t extra = 0, float duration1 = 0,
                      float duration2 = 0, float duration3 = 0) const {
    detail::call(CxObjectPositionAstro, n_, azimuth, elevation, distance, extra, duration1, duration2, duration3);
  }
  void velocity(double x, double y, double z, float duration = 0) const {
    detail::call(CxObjectVelocity, n_, x, y, z, duration);
  }
  void velocity_relative(double x, double y, double z, float duration = 0) const {
    detail::call(CxObjectVelocityRelative, n_, x, y, z, duration);
  }
  void velocity_spherical(double azimuth, double elevation, double speed, float duration = 0) const {
    detail::call(CxObjectVelocitySpherical, n_, azimuth, elevation, speed, duration);
  }
  void velocity_astro(double azimuth, double elevation, double speed, float duration = 0) const {
    detail::call(CxObjectVelocityAstro, n_, azimuth, elevation, speed, duration);
  }
  void attitude(double angle1, double angle2, double angle3, float duration1 = 0, float duration2 = 0,
                float duration3 = 0) const {
    detail::call(CxObjectAttitude, n_, angle1, angle2, angle3, duration1, duration2, duration3);
  }
  void attitude_relative(double angle1, double angle2, double angle3, float duration = 0) const {
    detail::call(CxObjectAttitudeRelative, n_, angle1, angle2, angle3, duration);
  }
  void attitude_astro(double angle1, double angle2, double angle3, float duration1 = 0, float duration2 = 0,
                      float duration3 = 0) const {
    detail::call(CxObjectAttitudeAstro, n_, angle1, angle2, angle3, duration1, duration2, duration3);
  }
  void attitude_precess(double angle1, double angle2, double angle3, float duration1 = 0, float duration2 = 0,
                        float duration3 = 0) const {
    detail::call(CxObjectAttitudePrecess, n_, angle1, angle2, angle3, duration1, duration2, duration3);
  }
  void rvelocity(double rate1, double rate2, double rate3, float duration = 0) const {
    detail::call(CxObjectRvelocity, n_, rate1, rate2, rate3, duration);
  }
  void rvelocity_relative(double rate1, double rate2, double rate3, float duration = 0) const {
    detail::call(CxObjectRvelocityRelative, n_, rate1, rate2, rate3, duration);
  }
  void rvelocity_astro(double rate1, double rate2, double rate3, float duration = 0) const {
    detail::call(CxObjectRvelocityAstro, n_, rate1, rate2, rate3, duration);
  }
  void rvelocity_precess(double rate1, double rate2, double rate3, float duration = 0) const {
    detail::call(CxObjectRvelocityPrecess, n_, rate1, rate2, rate3, duration);
  }
  void scale(double factor, float duration = 0) const { detail::call(CxObjectScale, n_, factor, duration); }
  void scale_xyz(double scale_x, double scale_y, double scale_z, float duration = 0) const {
    detail::call(CxObjectScaleXYZ, n_, scale_x, scale_y, scale_z, duration);
  }
  void morph(double value, float duration = 0) const { detail::call(CxObjectMorph, n_, value, duration); }
  void morph_reset() const { detail::call(CxObjectMorphReset, n_); }
  void face_object(int32_t target, int32_t option1, int32_t option2, double option_value, float duration1 = 0,
                   float duration2 = 0, float duration3 = 0) const {
    detail::call(CxObjectFaceObject, n_, target, option1, option2, option_value, duration1, duration2, duration3);
  }
  void face_position(double x, double y, double z, int32_t option1, int32_t option2, double option_value,
                     float duration1 = 0, float duration2 = 0, float duration3 = 0) const {
    detail::call(CxObjectFacePosition, n_, x, y, z, option1, option2, option_value, duration1, duration2, duration3);
  }
  void face_position_spherical(double azimuth, double elevation, double distance, int32_t option1, int32_t option2,
                               double option_value, float duration1 = 0, float duration2 = 0,
                               float duration3 = 0) const {
    detail::call(CxObjectFacePositionSpherical, n_, azimuth, elevation, distance, option1, option2, option_value,
                 duration1, duration2, duration3);
  }
  void face_position_astro(double azimuth, double elevation, double distance, int32_t option1, int32_t option2,
                           double option_value, float duration1 = 0, float duration2 = 0, float duration3 = 0) const {
    detail::call(CxObjectFacePositionAstro, n_, azimuth, elevation, distance, option1, option2, option_value, duration1,
                 duration2, duration3);
  }
  void face_stop() const { detail::call(CxObjectFaceStop, n_); }
  void goto_object(int32_t target, int32_t option, float duration1 = 0, float duration2 = 0,
                   float duration3 = 0) const {
    detail::call(CxObjectGotoObject, n_, target, option, duration1, duration2, duration3);
  }
  void goto_stop() const { detail::call(CxObjectGotoStop, n_); }
  void label(int32_t label) const { detail::call(CxObjectLabel, n_, label); }
  void label_stop() const { detail::call(CxObjectLabelStop, n_); }
  void label_position(double x, double y, double z) const { detail::call(CxObjectLabelPosition, n_, x, y, z); }
  void label_position_spherical(double azimuth, double elevation, double distance) const {
    detail::call(CxObjectLabelPositionSpherical, n_, azimuth, elevation, distance);
  }
  void label_position_astro(double azimuth, double elevation, double distance) const {
    detail::call(CxObjectLabelPositionAstro, n_, azimuth, elevation, distance);
  }
  void color(double color1, double color2, double color3, float duration = 0) const {
    detail::call(CxObjectColor, n_, color1, color2, color3, duration);
  }
  void color_reset() const { detail::call(CxObjectColorReset, n_); }
  void intensity(double percent, float duration = 0) const { detail::call(CxObjectIntensity, n_, percent, duration); }
  void intensity_reset() const { detail::call(CxObjectIntensityReset, n_); }
  void depthcue(double percent, float duration = 0) const { detail::call(CxObjectDepthcue, n_, percent, duration); }
  void dotscale(double percent, float duration = 0) const { detail::call(CxObjectDotscale, n_, percent, duration); }
  void dotscale_reset() const { detail::call(CxObjectDotscaleReset, n_); }
  void flicker_intensity(double percent, float duration = 0) const {
    detail::call(CxObjectFlickerIntensity, n_, percent, duration);
  }
  void flicker_range(double range, float duration = 0) const {
    detail::call(CxObjectFlickerRange, n_, range, duration);
  }
  void flicker_elevation(double elevation, float duration = 0) const {
    detail::call(CxObjectFlickerElevation, n_, elevation, duration);
  }
  void bumpscale(double value, float duration = 0) const { detail::call(CxObjectBumpscale, n_, value, duration); }
  void harshness(double percent, float duration = 0) const { detail::call(CxObjectHarshness, n_, percent, duration); }
  void alphablend(int32_t blend1, int32_t blend2, int32_t blend3) const {
    detail::call(CxObjectAlphablend, n_, blend1, blend2, blend3);
  }
  void blink_on(double value1, double value2) const { detail::call(CxObjectBlinkOn, n_, value1, value2); }
  void blink_off() const { detail::call(CxObjectBlinkOff, n_); }
  void blink_reset() const { detail::call(CxObjectBlinkReset, n_); }
  void trail_on() const { detail::call(CxObjectTrailOn, n_); }
  void trail_off() const { detail::call(CxObjectTrailOff, n_); }
  void trail_color(double color1, double color2, double color3, float duration = 0) const {
    detail::call(CxObjectTrailColor, n_, color1, color2, color3, duration);
  }
  void trail_intensity(double percent, float duration = 0) const {
    detail::call(CxObjectTrailIntensity, n_, percent, duration);
  }
  void trail_frames(double frames) const { detail::call(CxObjectTrailFrames, n_, frames); }
  void animation_play(int32_t flag) const { detail::call(CxObjectAnimationPlay, n_, flag); }
  void animation_pause() const { detail::call(CxObjectAnimationPause, n_); }
  void animation_stop() const { detail::call(CxObjectAnimationStop, n_); }
  void animation_rate(float rate) const { detail::call(CxObjectAnimationRate, n_, rate); }
  void animation_frame(int32_t frame, float duration = 0) const {
    detail::call(CxObjectAnimationFrame, n_, frame, duration);
  }
  void audio_init() const { detail::call(CxObjectAudioInit, n_); }
  void audio_play(int32_t flag) const { detail::call(CxObjectAudioPlay, n_, flag); }
  void audio_pause() const { detail::call(CxObjectAudioPause, n_); }
  void audio_stop() const { detail::call(CxObjectAudioStop, n_); }
  void audio_rate(float rate) const { detail::call(CxObjectAudioRate, n_, rate); }
  void audio_seek(float seek_time) const { detail::call(CxObjectAudioSeek, n_, seek_time); }
  void audio_frame(int32_t frame) const { detail::call(CxObjectAudioFrame, n_, frame); }
  void audio_intensity(double percent, float duration = 0) const {
    detail::call(CxObjectAudioIntensity, n_, percent, duration);
  }
  void audio_range(double range1, double range2, float duration = 0) const {
    detail::call(CxObjectAudioRange, n_, range1, range2, duration);
  }
  void video_init() const { detail::call(CxObjectVideoInit, n_); }
  void video_play(int32_t flag) const { detail::call(CxObjectVideoPlay, n_, flag); }
  void video_pause() const { detail::call(CxObjectVideoPause, n_); }
  void video_stop() const { detail::call(CxObjectVideoStop, n_); }
  void video_rate(float rate) const { detail::call(CxObjectVideoRate, n_, rate); }
  void video_seek(float seek_time) const { detail::call(CxObjectVideoSeek, n_, seek_time); }
  void video_frame(int32_t frame, float duration = 0) const { detail::call(CxObjectVideoFrame, n_, frame, duration); }
  void slideset_init() const { detail::call(CxObjectSlidesetInit, n_); }
  void slideset_play(int32_t flag) const { detail::call(CxObjectSlidesetPlay, n_, flag); }
  void slideset_pause() const { detail::call(CxObjectSlidesetPause, n_); }
  void slideset_stop() const { detail::call(CxObjectSlidesetStop, n_); }
  void slideset_frame(int32_t frame, int32_t flag, float duration = 0) const {
    detail::call(CxObjectSlidesetFrame, n_, frame, flag, duration);
  }
  void slideset_transition(double value1, double value2) const {
    detail::call(CxObjectSlidesetTransition, n_, value1, value2);
  }
  void audio_is(std::string_view path) const { detail::call(CxObjectAudioIs, n_, path); }
  void video_is(std::string_view path) const { detail::call(CxObjectVideoIs, n_, path); }
  void slideset_is(std::string_view path) const { detail::call(CxObjectSlidesetIs, n_, path); }
  void empty() const { detail::call(CxObjectEmpty, n_); }
  void light() const { detail::call(CxObjectLight, n_); }
  void dot(int32_t value) const { detail::call(CxObjectDot, n_, value); }
  void text(std::string_view text, int32_t value) const { detail::call(CxObjectText, n_, text, value); }
  void model(std::string_view model_path) const { detail::call(CxObjectModel, n_, model_path); }
  void slide(int32_t slide_type, int32_t qualifier) const { detail::call(CxObjectSlide, n_, slide_type, qualifier); }
  void video(int32_t video_type, int32_t qualifier) const { detail::call(CxObjectVideo, n_, video_type, qualifier); }
  int32_t get_is() const { return detail::get<int32_t>(CxObjectGetIs, n_); }
  Attitude get_attitude() const {
    Attitude a;
    detail::call(CxObjectGetAttitude, n_, &a.angle1, &a.angle2, &a.angle3, &a.mode);
    return a;
  }
  Attitude get_attitude_cartesian() const {
    Attitude a;
    detail::call(CxObjectGetAttitudeCartesian, n_, &a.angle1, &a.angle2, &a.angle3, &a.mode);
    return a;
  }
  Attitude get_attitude_astro() const {
    Attitude a;
    detail::call(CxObjectGetAttitudeAstro, n_, &a.angle1, &a.angle2, &a.angle3, &a.mode);
    return a;
  }
  int32_t get_attitude_mode() const { return detail::get<int32_t>(CxObjectGetAttitudeMode, n_); }
  Vector get_position() const {
    Vector v;
    detail::call(CxObjectGetPosition, n_, &v.x, &v.y, &v.z);
    return v;
  }
  Vector get_world_position() const {
    Vector v;
    detail::call(CxObjectGetWorldPosition, n_, &v.x, &v.y, &v.z);
    return v;
  }
  Astro get_position_astro() const {
    Astro s;
    detail::call(CxObjectGetPositionAstro, n_, &s.azimuth, &s.elevation, &s.distance);
    return s;
  }
  Spherical get_position_spherical() const {
    Spherical s;
    detail::call(CxObjectGetPositionSpherical, n_, &s.azimuth, &s.elevation, &s.distance);
    return s;
  }
  double get_scale() const { return detail::get<double>(CxObjectGetScale, n_); }
  double get_dotscale() const { return detail::get<double>(CxObjectGetDotscale, n_); }
  Color get_color() const {
    Color c;
    detail::call(CxObjectGetColor, n_, &c.red, &c.green, &c.blue);
    return c;
  }
  double get_intensity() const { return detail::get<double>(CxObjectGetIntensity, n_); }

 private:
  int32_t n_;
};

// The scene as a whole, its bodies and its media players.
struct Scene {
  void audio_is(std::string_view path) const { detail::call(CxSceneAudioIs, path); }
  void video_is(std::string_view path) const { detail::call(CxSceneVideoIs, path); }
  void slideset_is(std::string_view path) const { detail::call(CxSceneSlidesetIs, path); }
  void add(int32_t object) const { detail::call(CxSceneAdd, object); }
  void near(int32_t object) const { detail::call(CxSceneNear, object); }
  void fixed(int32_t object) const { detail::call(CxSceneFixed, object); }
  void stellar(int32_t object) const { detail::call(CxSceneStellar, object); }
  void precess(int32_t object) const { detail::call(CxScenePrecess, object); }
  void distant(int32_t object) const { detail::call(CxSceneDistant, object); }
  void remove(int32_t object) const { detail::call(CxSceneRemove, object); }
  void remove_all() const { detail::call(CxSceneRemoveAll); }
  void init() const { detail::call(CxSceneInit); }
  void init_all() const { detail::call(CxSceneInitAll); }
  void reset() const { detail::call(CxSceneReset); }
  void position(double x, double y, double z, float duration1 = 0, float duration2 = 0, float duration3 = 0) const {
    detail::call(CxScenePosition, x, y, z, duration1, duration2, duration3);
  }
  void velocity(double x, double y, double z, float duration = 0) const {
    detail::call(CxSceneVelocity, x, y, z, duration);
  }
  void attitude(double angle1, double angle2, double angle3, float duration1 = 0, float duration2 = 0,
                float duration3 = 0) const {
    detail::call(CxSceneAttitude, angle1, angle2, angle3, duration1, duration2, duration3);
  }
  void rvelocity(double rate1, double rate2, double rate3, float duration = 0) const {
    detail::call(CxSceneRvelocity, rate1, rate2, rate3, duration);
  }
  void zoom_attitude(double angle1, double angle2, double angle3, float duration = 0) const {
    detail::call(CxSceneZoomAttitude, angle1, angle2, angle3, duration);
  }
  void zoom_attitude_relative(double angle1, double angle2, double angle3, float duration = 0) const {
    detail::call(CxSceneZoomAttitudeRelative, angle1, angle2, angle3, duration);
  }
  void zoom_attitude_astro(double angle1, double angle2, double angle3, float duration = 0) const {
    detail::call(CxSceneZoomAttitudeAstro, angle1, angle2, angle3, duration);
  }
  void zoom_attitude_precess(double angle1, double angle2, double angle3, float duration = 0) const {
    detail::call(CxSceneZoomAttitudePrecess, angle1, angle2, angle3, duration);
  }
  void zoom(double zoom, float duration = 0) const { detail::call(CxSceneZoom, zoom, duration); }
  void scale(double factor, float duration = 0) const { detail::call(CxSceneScale, factor, duration); }
  void scale_xyz(double scale_x, double scale_y, double scale_z, float duration = 0) const {
    detail::call(CxSceneScaleXYZ, scale_x, scale_y, scale_z, duration);
  }
  void color(double color1, double color2, double color3, float duration = 0) const {
    detail::call(CxSceneColor, color1, color2, color3, duration);
  }
  void ambient(int32_t ambient1, int32_t ambient2, int32_t ambient3, float duration = 0) const {
    detail::call(CxSceneAmbient, ambient1, ambient2, ambient3, duration);
  }
  void intensity(double percent, float duration = 0) const { detail::call(CxSceneIntensity, percent, duration); }
  void trails_on() const { detail::call(CxSceneTrailsOn); }
  void trails_off() const { detail::call(CxSceneTrailsOff); }
  void sort_on(int32_t value) const { detail::call(CxSceneSortOn, value); }
  void sort_off(int32_t value) const { detail::call(CxSceneSortOff, value); }
  void audio_init() const { detail::call(CxSceneAudioInit); }
  void audio_play(int32_t flag) const { detail::call(CxSceneAudioPlay, flag); }
  void audio_pause() const { detail::call(CxSceneAudioPause); }
  void audio_stop() const { detail::call(CxSceneAudioStop); }
  void audio_rate(float rate) const { detail::call(CxSceneAudioRate, rate); }
  void audio_seek(float seek_time) const { detail::call(CxSceneAudioSeek, seek_time); }
  void audio_frame(int32_t frame) const { detail::call(CxSceneAudioFrame, frame); }
  void audio_intensity(double percent, float duration = 0) const {
    detail::call(CxSceneAudioIntensity, percent, duration);
  }
  void video_init() const { detail::call(CxSceneVideoInit); }
  void video_play(int32_t flag) const { detail::call(CxSceneVideoPlay, flag); }
  void video_pause() const { detail::call(CxSceneVideoPause); }
  void video_stop() const { detail::call(CxSceneVideoStop); }
  void video_rate(float rate) const { detail::call(CxSceneVideoRate, rate); }
  void video_seek(float seek_time) const { detail::call(CxSceneVideoSeek, seek_time); }
  void video_frame(int32_t frame) const { detail::call(CxSceneVideoFrame, frame); }
  void video_intensity(double percent, float duration = 0) const {
    detail::call(CxSceneVideoIntensity, percent, duration);
  }
  void slideset_init() const { detail::call(CxSceneSlidesetInit); }
  void slideset_play(int32_t flag) const { detail::call(CxSceneSlidesetPlay, flag); }
  void slideset_pause() const { detail::call(CxSceneSlidesetPause); }
  void slideset_stop() const { detail::call(CxSceneSlidesetStop); }
  void slideset_frame(int32_t frame, int32_t flag, float duration = 0) const {
    detail::call(CxSceneSlidesetFrame, frame, flag, duration);
  }
  void slideset_intensity(double percent, float duration = 0) const {
    detail::call(CxSceneSlidesetIntensity, percent, duration);
  }
  void slideset_transition(double value1, double value2) const {
    detail::call(CxSceneSlidesetTransition, value1, value2);
  }
  Attitude get_attitude() const {
    Attitude a;
    detail::call(CxSceneGetAttitude, &a.angle1, &a.angle2, &a.angle3);
    return a;
  }
  Vector get_position() const {
    Vector v;
    detail::call(CxSceneGetPosition, &v.x, &v.y, &v.z);
    return v;
  }
  Color get_color() const {
    Color c;
    detail::call(CxSceneGetColor, &c.red, &c.green, &c.blue);
    return c;
  }
  Color get_ambient() const {
    Color c;
    detail::call(CxSceneGetAmbient, &c.red, &c.green, &c.blue);
    return c;
  }
  double get_intensity() const { return detail::get<double>(CxSceneGetIntensity); }
  double video_get_intensity() const { return detail::get<double>(CxSceneVideoGetIntensity); }
  double audio_get_intensity() const { return detail::get<double>(CxSceneAudioGetIntensity); }
  MediaInfo video_get_info() const { return detail::record<CX_MEDIA_INFO_BYTES>(CxSceneVideoGetInfo); }
  MediaInfo audio_get_info() const { return detail::record<CX_MEDIA_INFO_BYTES>(CxSceneAudioGetInfo); }
};

// The sky's date: calendar dates in universal or local time, Julian dates.
struct Sky {
  void date(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, float duration1 = 0,
            float duration2 = 0, float duration3 = 0) const {
    detail::call(CxSceneDate, year, month, day, hour, minute, second, duration1, duration2, duration3);
  }
  void date_local(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                  float duration1 = 0, float duration2 = 0, float duration3 = 0) const {
    detail::call(CxSceneDateLocal, year, month, day, hour, minute, second, duration1, duration2, duration3);
  }
  void date_julian(double julian_date, float duration1 = 0, float duration2 = 0, float duration3 = 0) const {
    detail::call(CxSceneDateJulian, julian_date, duration1, duration2, duration3);
  }
  void date_sunrise(int32_t year, int32_t month, int32_t day, float value, float duration1 = 0, float duration2 = 0,
                    float duration3 = 0) const {
    detail::call(CxSceneDateSunrise, year, month, day, value, duration1, duration2, duration3);
  }
  void date_sunset(int32_t year, int32_t month, int32_t day, float value, float duration1 = 0, float duration2 = 0,
                   float duration3 = 0) const {
    detail::call(CxSceneDateSunset, year, month, day, value, duration1, duration2, duration3);
  }
  void date_now(float duration = 0) const { detail::call(CxSceneDateNow, duration); }
  void date_rate(double rate, int32_t mode, int32_t unused = 0, float duration = 0) const {
    detail::call(CxSceneDateRate, rate, mode, unused, duration);
  }
  void date_step(double step, int32_t mode, float unused = 0) const {
    detail::call(CxSceneDateStep, step, mode, unused);
  }
  // The sky date as a Julian date (days).
  double get_date() const { return detail::get<double>(CxSceneGetDate); }
};

// The observer's eye on the server's Earth.
struct Observer {
  void location(double latitude, double longitude, double third_value, double fourth_angle, double time_zone,
                float duration = 0) const {
    detail::call(CxEyeLocation, latitude, longitude, third_value, fourth_angle, time_zone, duration);
  }
  void location_here(float duration = 0) const { detail::call(CxEyeLocationHere, duration); }
  void daily_on() const { detail::call(CxEyeDailyOn); }
  void daily_off() const { detail::call(CxEyeDailyOff); }
  void precession_on() const { detail::call(CxEyePrecessionOn); }
  void precession_off() const { detail::call(CxEyePrecessionOff); }
  Location get_location() const {
    Location l;
    detail::call(CxEyeGetLocation, &l.latitude, &l.longitude, &l.third_value, &l.fourth_angle, &l.time_zone);
    return l;
  }
  int32_t get_daily() const { return detail::get<int32_t>(CxEyeGetDaily); }
};

// Shows, scripts and the show clock.
struct Show {
  void open(std::string_view show_name) const { detail::call(CxShowOpen, show_name); }
  void play() const { detail::call(CxShowPlay); }
  void pause() const { detail::call(CxShowPause); }
  void stop() const { detail::call(CxShowStop); }
  void close() const { detail::call(CxShowClose); }
  void clock_local() const { detail::call(CxShowClockLocal); }
  void clock_send(float value, int32_t count) const { detail::call(CxShowClockSend, value, count); }
  void clock_listen(float value) const { detail::call(CxShowClockListen, value); }
  void clock_wait(float value) const { detail::call(CxShowClockWait, value); }
  void script_play(std::string_view script_name) const { detail::call(CxScriptPlay, script_name); }
  void script_stop(std::string_view script_name) const { detail::call(CxScriptStop, script_name); }
  ShowInfo get_info() const { return detail::record<CX_SHOW_INFO_BYTES>(CxShowGetInfo); }
  ScriptInfo script_get_info(std::string_view script_name) const {
    return detail::record<CX_SCRIPT_INFO_BYTES>(CxScriptGetInfo, script_name);
  }
};

// The audience's seats.
struct Seats {
  void init() const { detail::call(CxSeatsInit); }
  void mask(int32_t value1, int32_t value2) const { detail::call(CxSeatsMask, value1, value2); }
  void latch(int32_t value, int32_t form) const { detail::call(CxSeatsLatch, value, form); }
  void poll(int32_t value1, int32_t value2) const { detail::call(CxSeatsPoll, value1, value2); }
  int32_t get_count() const { return detail::get<int32_t>(CxSeatsGetCount); }
  int32_t get_team(int32_t value) const { return detail::get<int32_t>(CxSeatsGetTeam, value); }
  int32_t get_winner(int32_t value) const { return detail::get<int32_t>(CxSeatsGetWinner, value); }
  Tally get_tally(int32_t value1, int32_t value2) const {
    Tally t;
    detail::call(CxSeatsGetTally, value1, value2, &t.tally1, &t.tally2);
    return t;
  }
  int32_t get_switches(int32_t value) const { return detail::get<int32_t>(CxSeatsGetSwitches, value); }
  double get_axis(int32_t value1, int32_t value2, int32_t value3) const {
    return detail::get<double>(CxSeatsGetAxis, value1, value2, value3);
  }
};

// The server as a system.
struct System {
  void message(std::string_view text) const { detail::call(CxSystemMessage, text); }
  void pause() const { detail::call(CxSystemPause); }
  void resume() const { detail::call(CxSystemResume); }
  void shutdown() const { detail::call(CxSystemShutdown); }
  void gp_reset() const { detail::call(CxSystemGPReset); }
  Version get_version() const {
    int32_t w[2] = {};
    detail::call(CxSystemGetVersion, w);
    return {w[0], w[1]};
  }
  std::array<int32_t, 2> get_info() const {
    std::array<int32_t, 2> w{};
    detail::call(CxSystemGetInfo, w.data());
    return w;
  }
  SystemStats get_stats() const { return detail::record<CX_SYSTEM_STATS_BYTES>(CxSystemGetStats); }
};

// Other plug-ins of the server, by name, and projectors.
struct Plugins {
  void is(std::string_view plugin_name, int32_t unused = 0) const { detail::call(CxPluginIs, plugin_name, unused); }
  void command(std::string_view plugin_name, std::string_view command_text) const {
    detail::call(CxPluginCommand, plugin_name, command_text);
  }
  void projector_reply(int32_t value1, int32_t value2, int32_t value3) const {
    detail::call(CxProjectorReply, value1, value2, value3);
  }
  void projector_message(int32_t value1, int16_t value2, std::string_view text) const {
    detail::call(CxProjectorMessage, value1, value2, text);
  }
  void projector_active_in_tree(int32_t value1, int32_t value2) const {
    detail::call(CxProjectorActiveInTree, value1, value2);
  }
  PluginInfo get_info(std::string_view plugin_name) const {
    return detail::record<CX_PLUGIN_INFO_BYTES>(CxPluginGetInfo, plugin_name);
  }
};

using MessageFn = std::function<void(const std::string& text)>;
using CodeFn = std::function<void(int32_t value)>;
using EventFn = std::function<void()>;

namespace detail {

// What a Dome shares with its callbacks. The C callbacks are plain
// functions without user data, so static trampolines find the live session
// through one registry; they copy the function under the session's lock and
// call it after releasing it, so a callback may call back into the Dome.
class Session {
 public:
  Text host, name;
  int32_t port = 0;
  std::optional<Reconnect> policy;
  std::thread reconnector;

  std::mutex mutex;
  std::condition_variable changed;  // connected, dropped or closing changed
  MessageFn message_fn, command_fn;
  CodeFn error_fn, process_fn;
  EventFn disconnect_fn;
  int32_t process_value = 0;  // renewed after a reconnect while non-zero
  bool connected = false, dropped = false, closing = false;

  static std::mutex& registry() {
    static std::mutex m;
    return m;
  }
  static std::shared_ptr<Session>& live() {
    static std::shared_ptr<Session> s;
    return s;
  }
  static std::shared_ptr<Session> current() {
    std::lock_guard<std::mutex> g(registry());
    return live();
  }

  template <class Fn>
  bool set(Fn Session::*member, Fn fn) {
    std::lock_guard<std::mutex> g(mutex);
    this->*member = std::move(fn);
    return static_cast<bool>(this->*member);
  }
  template <class Fn>
  static Fn copy(Fn Session::*member) {
    const std::shared_ptr<Session> s = current();
    if (!s) return {};
    std::lock_guard<std::mutex> g(s->mutex);
    return s.get()->*member;
  }
  template <class Next>
  static void drain(Next next, const MessageFn& fn) {
    if (fn)
      while (const CxChar* text = next()) fn(to_utf8(text));
  }

  // Trampolines: a callback that throws ends the program (it would unwind
  // through the library's C frames).
  static void CXCALLBACK message_arrived() noexcept { drain(CxGetMessage, copy(&Session::message_fn)); }
  static void CXCALLBACK command_arrived() noexcept { drain(CxGetCommand, copy(&Session::command_fn)); }
  static void CXCALLBACK error_raised(int32_t code) noexcept {
    if (const CodeFn fn = copy(&Session::error_fn)) fn(code);
  }
  static void CXCALLBACK process_tick(int32_t value) noexcept {
    if (const CodeFn fn = copy(&Session::process_fn)) fn(value);
  }
  static void CXCALLBACK connection_ended() noexcept {
    const std::shared_ptr<Session> s = current();
    if (!s) return;
    EventFn fn;
    {
      std::lock_guard<std::mutex> g(s->mutex);
      if (s->closing) return;
      s->connected = false;
      s->dropped = true;
      fn = s->disconnect_fn;
    }
    s->changed.notify_all();
    if (fn) fn();
  }

  // Connects and renews what the library ties to one connection: the
  // disconnect callback and a process registration. A drop before the
  // disconnect callback is in place goes unseen.
  int32_t open() {
    const int32_t result = CxConnect(host.c_str(), port, name.c_str());
    if (result != CX_OK) return result;
    int32_t renew;
    {
      std::lock_guard<std::mutex> g(mutex);
      connected = true;
      dropped = false;
      renew = process_value;
    }
    changed.notify_all();
    CxCallbackOnDisconnect(connection_ended);
    if (renew) CxCallbackOnProcess(process_tick, renew);
    return CX_OK;
  }

  // Runs on the reconnect thread: waits for a drop, then connects again with
  // back-off until it succeeds, the attempts are used up or the Dome goes.
  void reconnect_loop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return dropped || closing; });
      std::chrono::milliseconds delay = policy->initial_delay;
      for (int attempt = 1; dropped; ++attempt) {
        if (changed.wait_for(lock, delay, [this] { return closing; })) return;
        lock.unlock();
        const bool ok = open() == CX_OK;
        lock.lock();
        if (!ok && policy->attempts > 0 && attempt >= policy->attempts) dropped = false;
        delay = std::min(delay * 2, policy->max_delay);
      }
      if (closing) return;
    }
  }

  void close() {
    {
      std::lock_guard<std::mutex> g(mutex);
      closing = true;
    }
    changed.notify_all();
    if (reconnector.joinable()) reconnector.join();
    CxCallbackOnMessage(nullptr);
    CxCallbackOnCommand(nullptr);
    CxCallbackOnError(nullptr);
    if (process_value) CxCallbackOnProcess(nullptr, 0);
    CxCallbackOnDisconnect(nullptr);
    CxDisconnect();
    std::lock_guard<std::mutex> g(registry());
    live().reset();
  }
};

}  // namespace detail

// The connection to a server. RAII and move-only: it connects when made
// (throwing cx::ConnectError) and disconnects when it goes. Only one Dome is
// live at a time, because the library holds one connection per process.
//
// Callbacks run on the library's receive thread (the error callback on the
// thread that failed) and may call the Dome; they must not throw. Message
// and command callbacks are handed each queued text, in order. The
// disconnect callback runs when the connection drops, not when the Dome
// itself disconnects.
class Dome {
 public:
  Dome(std::string_view host, int32_t port, std::string_view name, std::optional<Reconnect> reconnect = {})
      : s_(std::make_shared<detail::Session>()) {
    s_->host = detail::to_cx(host);
    s_->name = detail::to_cx(name);
    s_->port = port;
    s_->policy = reconnect;
    {
      std::lock_guard<std::mutex> g(detail::Session::registry());
      if (detail::Session::live())
        throw std::logic_error("cx::Dome: another Dome is live; the library holds one connection");
      detail::Session::live() = s_;
    }
    if (const int32_t result = s_->open(); result != CX_OK) {
      {
        std::lock_guard<std::mutex> g(detail::Session::registry());
        detail::Session::live().reset();
      }
      const std::string where(host);
      throw ConnectError(result, where, port,
                         result == CX_ERR_CANNOT_CONNECT ? detail::connect_cause(where, port) : std::string());
    }
    if (reconnect) s_->reconnector = std::thread([s = s_.get()] { s->reconnect_loop(); });
  }
  ~Dome() {
    if (s_) s_->close();
  }
  Dome(Dome&&) noexcept = default;
  Dome& operator=(Dome&& other) noexcept {
    if (this != &other) {
      if (s_) s_->close();
      s_ = std::move(other.s_);
    }
    return *this;
  }
  Dome(const Dome&) = delete;
  Dome& operator=(const Dome&) = delete;

  // True while connected: false from a drop until a reconnect succeeds.
  bool connected() const {
    std::lock_guard<std::mutex> g(session().mutex);
    return s_->connected;
  }
  // Waits up to timeout for the connection (after a drop, for the reconnect).
  bool wait_connected(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(session().mutex);
    return s_->changed.wait_for(lock, timeout, [this] { return s_->connected; });
  }

  // A free-text command for the server to interpret.
  void send(std::string_view text) const { detail::call(checked(CxSendCommand), text); }
  // Takes every queued server message (or command text), oldest first.
  std::vector<std::string> messages() const { return take_all(checked(CxGetMessage)); }
  std::vector<std::string> commands() const { return take_all(checked(CxGetCommand)); }

  void on_message(MessageFn fn) {
    detail::call(CxCallbackOnMessage, session().set(&detail::Session::message_fn, std::move(fn))
                                          ? detail::Session::message_arrived
                                          : nullptr);
  }
  void on_command(MessageFn fn) {
    detail::call(CxCallbackOnCommand, session().set(&detail::Session::command_fn, std::move(fn))
                                          ? detail::Session::command_arrived
                                          : nullptr);
  }
  void on_error(CodeFn fn) {
    detail::call(CxCallbackOnError,
                 session().set(&detail::Session::error_fn, std::move(fn)) ? detail::Session::error_raised : nullptr);
  }
  void on_disconnect(EventFn fn) { session().set(&detail::Session::disconnect_fn, std::move(fn)); }
  // Process ticks arrive as tick x 100000; process_value is sent to the
  // server (renewed after a reconnect), an empty fn sends 0 and removes it.
  void on_process(CodeFn fn, int32_t process_value = 1) {
    const bool set = session().set(&detail::Session::process_fn, std::move(fn));
    {
      std::lock_guard<std::mutex> g(s_->mutex);
      s_->process_value = set ? process_value : 0;
    }
    detail::call(CxCallbackOnProcess, set ? detail::Session::process_tick : nullptr, set ? process_value : 0);
  }

  // Caller units for every later command and query of the process.
  void units(Angles angles, Handedness handedness) const {
    session();
    angles == Angles::degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    handedness == Handedness::right ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
  }
  Angles angles() const { return checked(CxAreAnglesDegrees)() ? Angles::degrees : Angles::radians; }
  Handedness handedness() const {
    return checked(CxAreCoordinatesRightHanded)() ? Handedness::right : Handedness::left;
  }

  // The font that later text objects are drawn with.
  void set_font(std::string_view font_name, int32_t bold = 0, int32_t italic = 0, int32_t third_flag = 0) const {
    checked(CxSetFont)(detail::pass(font_name), bold, italic, third_flag);
  }
  void init_font() const { checked(CxInitFont)(); }
  std::string get_font() const { return detail::to_utf8(checked(CxGetFont)()); }

  Object object(int32_t number) const { return checked(Object{number}); }
  // The object the server knows by this name.
  Object object(std::string_view name) const { return Object{detail::get<int32_t>(checked(CxObjectGetNumber), name)}; }
  // Object kinds by name: the server's number for the name, made that kind.
  Object object_is_empty(std::string_view name) const {
    return Object{detail::get<int32_t>(checked(CxObjectIsEmpty), name)};
  }
  Object object_is_light(std::string_view name) const {
    return Object{detail::get<int32_t>(checked(CxObjectIsLight), name)};
  }
  Object object_is_dot(std::string_view name, int32_t value) const {
    int32_t n = 0;
    detail::call(checked(CxObjectIsDot), name, &n, value);
    return Object{n};
  }
  Object object_is_text(std::string_view name, std::string_view text, int32_t value) const {
    int32_t n = 0;
    detail::call(checked(CxObjectIsText), name, &n, text, value);
    return Object{n};
  }
  Object object_is_model(std::string_view name, std::string_view model_path) const {
    int32_t n = 0;
    detail::call(checked(CxObjectIsModel), name, &n, model_path);
    return Object{n};
  }
  Object object_is_slide(std::string_view name, int32_t slide_type, int32_t qualifier) const {
    int32_t n = 0;
    detail::call(checked(CxObjectIsSlide), name, &n, slide_type, qualifier);
    return Object{n};
  }
  Object object_is_video(std::string_view name, int32_t video_type, int32_t qualifier) const {
    int32_t n = 0;
    detail::call(checked(CxObjectIsVideo), name, &n, video_type, qualifier);
    return Object{n};
  }

  Scene scene() const { return checked(Scene{}); }
  Sky sky() const { return checked(Sky{}); }
  Observer observer() const { return checked(Observer{}); }
  Show show() const { return checked(Show{}); }
  Seats seats() const { return checked(Seats{}); }
  System system() const { return checked(System{}); }
  Plugins plugins() const { return checked(Plugins{}); }

 private:
  detail::Session& session() const {
    if (!s_) throw std::logic_error("cx::Dome: used after being moved from");
    return *s_;
  }
  // The value, once this Dome is checked to be live (not moved from).
  template <class T>
  T checked(T value) const {
    session();
    return value;
  }
  template <class Next>
  static std::vector<std::string> take_all(Next next) {
    std::vector<std::string> texts;
    while (const CxChar* text = next()) texts.push_back(detail::to_utf8(text));
    return texts;
  }

  std::shared_ptr<detail::Session> s_;
};

}  // namespace cx

#endif  // CXPLUGIN_HPP
