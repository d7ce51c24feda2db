#include "snapshot.h"

#include <algorithm>

#include "decode/trace.h"
#include "replies.h"

namespace cxsim {
namespace {

// Kind command codes as the state model keeps them.
enum KindCode : int32_t { kEmpty = 1, kLight = 2, kModel = 3, kModelXa = 4, kText = 5, kDot = 6 };

// The slide and video kinds are models from the server's screen folder;
// the video screens are the ones whose file names say so.
DomeKind ModelKind(const std::u16string& path) {
  std::u16string lower(path);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
  if (lower.find(u"\\models\\vp\\") == std::u16string::npos) return DomeKind::Model;
  return lower.find(u"video") != std::u16string::npos ? DomeKind::Video : DomeKind::Slide;
}

DomeKind KindOf(const ObjectRecord& o) {
  switch (o.kind) {
    case kLight:
      return DomeKind::Light;
    case kModel:
    case kModelXa:
      return ModelKind(o.kindText);
    case kText:
      return DomeKind::Text;
    case kDot:
      return DomeKind::Dot;
    default:
      return DomeKind::Empty;
  }
}

DomeObject Drawable(const StateModel& m, int32_t number, const ObjectRecord& o, double now) {
  DomeObject d;
  d.number = number;
  d.kind = KindOf(o);
  d.world = WorldPosition(m, o, now);
  d.colour = o.colour.At(now);
  d.colourSet = o.colourSet;
  d.intensity = o.intensity.ScalarAt(now);
  d.intensitySet = o.intensitySet;
  d.scale = o.scale.At(now);
  d.dotScale = o.dotScale.ScalarAt(now);
  d.body = o.body;
  d.moving = o.colour.MovesAt(now) || o.intensity.MovesAt(now) || o.scale.MovesAt(now) || o.dotScale.MovesAt(now);
  // It moves with any body it is attached to; attaching never closes a
  // loop, the bound only guards the walk.
  const ObjectRecord* at = &o;
  for (std::size_t steps = 0; at && !d.moving && steps <= m.objects.size(); ++steps) {
    d.moving = at->position.MovesAt(now);
    at = at->body ? FindObject(m, *at->body) : nullptr;
  }
  if (d.kind == DomeKind::Text) {
    // The font reference follows the text; it begins with a backslash.
    const std::size_t font = o.kindText.rfind(u'\\');
    d.text = o.kindText.substr(0, font);
    if (font != std::u16string::npos) d.font = o.kindText.substr(font);
  } else {
    d.file = o.kindText;
  }
  const Media media = d.kind == DomeKind::Video ? Media::Video : Media::Slides;
  d.media = o.players[static_cast<std::size_t>(media)].file;
  return d;
}

}  // namespace

DomeSnapshot TakeSnapshot(const SimState& state) {
  const StateModel& m = state.model;
  const double now = m.Now();
  DomeSnapshot s;
  s.time = now;
  s.moving = m.MayMove(now) && SettleTime(m, now) > now;
  for (const auto& [number, o] : m.objects)
    if (number > 0 && o.kind >= kEmpty && o.kind <= kDot) s.objects.push_back(Drawable(m, number, o, now));
  if (const ObjectRecord* scene = FindObject(m, kSceneObject)) {
    s.sceneColour = scene->colour.At(now);
    s.sceneColourSet = scene->colourSet;
    s.sceneAmbient = scene->ambient.At(now);
    s.sceneIntensity = scene->intensity.ScalarAt(now);
    s.sceneIntensitySet = scene->intensitySet;
  }
  if (const ObjectRecord* players = FindObject(m, 0))
    for (std::size_t k = 0; k < kMediaKinds; ++k) s.players[k] = PlayerAt(players->players[k], now);
  s.julianDate = SkyJulianDate(state.date, *m.clock);
  s.eye = EyeAt(m.eye, now);
  s.show = m.show;
  for (const auto& [number, name] : state.plugins.Clients()) s.clients.emplace_back(number, name);
  return s;
}

void TraceRing::Add(uint64_t connection, const uint8_t* frame, std::size_t length) {
  Slot& slot = slots_[total_ % kLines];
  slot.connection = connection;
  slot.frame.assign(frame, frame + length);
  slot.decoded = false;
  ++total_;
}

void TraceRing::Fill(DomeSnapshot& snapshot) {
  const uint64_t kept = std::min<uint64_t>(total_, kLines);
  snapshot.trace.clear();
  snapshot.trace.reserve(kept);
  for (uint64_t n = total_ - kept; n < total_; ++n) {
    Slot& slot = slots_[n % kLines];
    if (!slot.decoded) {
      slot.line = "trace conn=" + std::to_string(slot.connection) + " " +
                  cx::decode::DecodeFrame(slot.frame.data(), slot.frame.size());
      slot.decoded = true;
    }
    snapshot.trace.push_back(slot.line);
  }
  snapshot.traceTotal = total_;
}

std::shared_ptr<const DomeSnapshot> SnapshotHub::Latest() const {
  const std::lock_guard lock(mutex_);
  return latest_;
}

std::shared_ptr<const DomeSnapshot> SnapshotHub::WaitNewer(uint64_t generation,
                                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  published_.wait_for(lock, timeout, [&] { return closed_ || generation_ > generation; });
  return latest_;
}

bool SnapshotHub::Closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

void SnapshotHub::Publish(DomeSnapshot snapshot) {
  auto next = std::make_shared<DomeSnapshot>(std::move(snapshot));
  {
    const std::lock_guard lock(mutex_);
    next->generation = ++generation_;
    latest_ = std::move(next);
  }
  published_.notify_all();
}

void SnapshotHub::Close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  published_.notify_all();
}

}  // namespace cxsim
