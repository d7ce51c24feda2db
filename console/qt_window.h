// The console's window on Qt Widgets: the controls at their fixed places,
// shown and driven through ConsoleView and ConsoleLogic. The library's
// notifications arrive as records on a socketpair whose other end a
// QSocketNotifier watches, so every handler runs on the GUI thread and the
// library's receive thread never touches a widget.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "console_logic.h"
#include "window_channel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;

namespace cxconsole {

inline constexpr char kWindowTitle[] = "Caelix Remote Conosle";

class ConsoleWindow final : public QWidget, public ConsoleView {
  Q_OBJECT

 public:
  // library must outlive the window. Controls carry their names as object
  // names ("CheckBox1", "EditCommand", ...).
  explicit ConsoleWindow(ConsoleLibrary& library, QWidget* parent = nullptr);
  ~ConsoleWindow() override;

  // Whether the notification channel could be made; without it the window
  // cannot hear from the library.
  bool channelReady() const { return channel_.valid(); }
  const ConsoleLogic& logic() const { return logic_; }

  // Start-up texts of the three connection edits, as an operator would type them.
  void SetConnectionTexts(const std::string& host, const std::string& port, const std::string& name);
  // Clicks "Connect To Caelix", as the operator does.
  void ClickConnect();

  // ConsoleView.
  bool ConnectChecked() const override;
  std::u16string HostText() const override;
  std::u16string PortText() const override;
  std::u16string NameText() const override;
  std::u16string CommandText() const override;
  void SetCommandText(const std::u16string& text) override;
  void SetConnectedShown(bool checked) override;
  void SetSendEnabled(bool enabled) override;
  void AppendMessage(const std::u16string& line) override;
  void ClearMessages() override;
  void CloseWindow() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ReadNotifications();

  WindowChannel channel_;
  ConsoleLibrary& library_;
  ConsoleLogic logic_;
  QSocketNotifier* notifier_ = nullptr;

  QCheckBox* checkBox1_ = nullptr;  // "Connect To Caelix"
  QCheckBox* checkBox2_ = nullptr;  // "Connected", display only
  QLineEdit* editHost_ = nullptr;
  QLineEdit* editPort_ = nullptr;
  QLineEdit* editName_ = nullptr;
  QPlainTextEdit* memoMessages_ = nullptr;
  QLineEdit* editCommand_ = nullptr;
  QPushButton* buttonSend_ = nullptr;
  // Whether a line was added since the last clear: the first line goes into
  // the memo's one empty block, every later one starts a new block.
  bool messageLineAdded_ = false;
};

}  // namespace cxconsole
