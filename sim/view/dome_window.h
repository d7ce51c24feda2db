// cxsim's window: the live dome, and beside it the clients and the last
// frames received. It redraws from the hub's latest snapshot when a newer
// one is out, at most 60 times a second while something moves and 30
// otherwise, and closes when the server stops.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "dome_renderer.h"
#include "snapshot.h"

class QCheckBox;
class QListWidget;
class QPlainTextEdit;
class QTimer;

namespace cxsim::view {

class DomeArea;

class DomeWindow : public QWidget {
  Q_OBJECT

 public:
  explicit DomeWindow(std::shared_ptr<SnapshotHub> hub, QWidget* parent = nullptr);

  // The generation of the snapshot on screen (0: none yet) and its picture.
  uint64_t shownGeneration() const { return shown_; }
  QImage picture() const;

 signals:
  // A newer snapshot has been drawn.
  void redrawn(quint64 generation);

 private:
  void Refresh();
  void Redraw();

  std::shared_ptr<SnapshotHub> hub_;
  std::shared_ptr<const DomeSnapshot> state_;
  uint64_t shown_ = 0;
  uint64_t traceShown_ = 0;  // trace lines appended so far, by their running number
  DomeArea* dome_;
  QListWidget* clients_;
  QPlainTextEdit* frames_;
  QCheckBox* tags_;
  QCheckBox* outlines_;
  QCheckBox* grid_;
  QTimer* timer_;
};

}  // namespace cxsim::view
