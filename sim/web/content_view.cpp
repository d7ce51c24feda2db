#include <QPointF>
#include <mutex>

#include "content.h"
#include "dome_renderer.h"

namespace cxsim::web {

WebContent DomeContent() {
  WebContent content;
  // One picture is drawn at a time, and the last one is kept: several
  // browsers asking for the same snapshot at the same size share one
  // drawing, and browsers never take more than one core from the server.
  struct Last {
    std::mutex mutex;
    uint64_t generation = 0;
    int size = 0;
    std::string png;
  };
  content.domePng = [last = std::make_shared<Last>()](const DomeSnapshot& snapshot, int size) {
    const std::lock_guard lock(last->mutex);
    if (last->png.empty() || last->generation != snapshot.generation || last->size != size) {
      view::EnsureGui();
      view::RenderOptions options;
      options.size = size;
      // The page writes the numbers and the captions itself, legibly at any
      // size and zoom.
      options.tags = false;
      options.captions = false;
      const QByteArray png = view::RenderDomePng(snapshot, options);
      last->png.assign(png.constData(), static_cast<std::size_t>(png.size()));
      last->generation = snapshot.generation;
      last->size = size;
    }
    return last->png;
  };
  content.place = [](const Triple& world) -> std::optional<Placement> {
    constexpr int kSize = 1 << 16;  // fine enough for 0..1 coordinates
    constexpr double kDegrees = 180.0 / 3.141592653589793;
    const view::Direction d = view::DirectionOf(world);
    const QPointF at = view::DomePixel(d, kSize);
    return Placement{d.azimuth * kDegrees, d.elevation * kDegrees, at.x() / kSize, at.y() / kSize};
  };
  return content;
}

}  // namespace cxsim::web
