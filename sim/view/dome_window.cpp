#include "dome_window.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace cxsim::view {

// Shows the rendered dome centred, rendered afresh for its size.
class DomeArea : public QWidget {
 public:
  explicit DomeArea(QWidget* parent) : QWidget(parent) { setMinimumSize(320, 320); }
  void Show(QImage image) {
    image_ = std::move(image);
    update();
  }
  const QImage& image() const { return image_; }
  int Side() const { return static_cast<int>(std::min(width(), height()) * devicePixelRatioF()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(5, 7, 12));
    if (image_.isNull()) return;
    const double side = std::min(width(), height());
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  }
  void resizeEvent(QResizeEvent*) override { resized = true; }

 public:
  bool resized = true;

 private:
  QImage image_;
};

DomeWindow::DomeWindow(std::shared_ptr<SnapshotHub> hub, QWidget* parent) : QWidget(parent), hub_(std::move(hub)) {
  setWindowTitle(QStringLiteral("cxsim \u2014 dome"));
  auto* split = new QSplitter(this);
  dome_ = new DomeArea(split);
  auto* side = new QWidget(split);
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(6, 6, 6, 6);
  auto* switches = new QHBoxLayout;
  tags_ = new QCheckBox(QStringLiteral("Numbers"), side);
  outlines_ = new QCheckBox(QStringLiteral("Dark outlines"), side);
  grid_ = new QCheckBox(QStringLiteral("Grid"), side);
  for (QCheckBox* box : {tags_, outlines_, grid_}) {
    box->setChecked(true);
    switches->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this] { Redraw(); });
  }
  switches->addStretch();
  column->addLayout(switches);
  column->addWidget(new QLabel(QStringLiteral("Clients"), side));
  clients_ = new QListWidget(side);
  clients_->setMaximumHeight(120);
  column->addWidget(clients_);
  column->addWidget(new QLabel(QStringLiteral("Frames received"), side));
  frames_ = new QPlainTextEdit(side);
  frames_->setReadOnly(true);
  frames_->setMaximumBlockCount(static_cast<int>(TraceRing::kLines));
  frames_->setLineWrapMode(QPlainTextEdit::NoWrap);
  frames_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  column->addWidget(frames_, 1);
  split->addWidget(dome_);
  split->addWidget(side);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);
  resize(1200, 720);

  timer_ = new QTimer(this);
  timer_->setInterval(static_cast<int>(SnapshotHub::kInterval.count()));
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  timer_->start();
}

QImage DomeWindow::picture() const { return dome_->image(); }

void DomeWindow::Refresh() {
  if (hub_->Closed()) {
    timer_->stop();
    close();
    return;
  }
  auto latest = hub_->Latest();
  const bool fresh = latest && latest->generation != shown_;
  if (fresh) state_ = std::move(latest);
  // While something moves the server publishes 60 times a second.
  const auto interval = state_ && state_->moving
                            ? std::chrono::duration_cast<std::chrono::milliseconds>(SnapshotHub::kMovingInterval)
                            : SnapshotHub::kInterval;
  if (timer_->interval() != interval.count()) timer_->setInterval(static_cast<int>(interval.count()));
  if (fresh || dome_->resized) Redraw();
  if (!fresh) return;

  clients_->clear();
  for (const auto& [number, name] : state_->clients)
    clients_->addItem(
        QStringLiteral("%1  %2").arg(number).arg(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()))));
  // Append only the lines not shown yet, at most the ones the snapshot holds.
  const uint64_t fresher = std::min<uint64_t>(state_->traceTotal - traceShown_, state_->trace.size());
  for (std::size_t i = state_->trace.size() - fresher; i < state_->trace.size(); ++i)
    frames_->appendPlainText(QString::fromStdString(state_->trace[i]));
  traceShown_ = state_->traceTotal;
  shown_ = state_->generation;
  emit redrawn(shown_);
}

void DomeWindow::Redraw() {
  if (!state_) return;
  RenderOptions options;
  options.size = std::max(64, dome_->Side());
  options.tags = tags_->isChecked();
  options.outlines = outlines_->isChecked();
  options.grid = grid_->isChecked();
  dome_->resized = false;
  dome_->Show(RenderDome(*state_, options));
}

}  // namespace cxsim::view
