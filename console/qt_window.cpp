#include "qt_window.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QTextCursor>
#include <algorithm>

namespace cxconsole {
namespace {

// The form's client area and the place of each control in it, in pixels.
constexpr QSize kClientSize(379, 227);

struct LabelPlace {
  const char* name;
  const char* caption;
  QRect place;
};
constexpr LabelPlace kLabels[] = {
    {"Label1", "Host", QRect(143, 8, 22, 13)},
    {"Label2", "Port", QRect(231, 8, 20, 13)},
    {"Label3", "Name", QRect(287, 8, 27, 13)},
    {"Label4", "System Messages", QRect(8, 54, 85, 13)},
    {"Label5", "Command line", QRect(8, 168, 66, 13)},
};
constexpr QRect kCheckBox1(8, 8, 129, 17);
constexpr QRect kCheckBox2(8, 31, 97, 17);
constexpr QRect kEditHost(143, 27, 82, 21);
constexpr QRect kEditPort(231, 27, 50, 21);
constexpr QRect kEditName(287, 27, 82, 21);
constexpr QRect kMemoMessages(8, 73, 361, 89);
constexpr QRect kEditCommand(8, 187, 273, 21);
constexpr QRect kButtonSend(294, 185, 75, 25);

// Tahoma at 11 pixels (8 points on a 96 dpi screen); a machine without it
// gets its closest sans-serif face.
QFont FormFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// What a captioned control needs to show its whole caption. A push button's
// size hint adds the style's preferred minimum width; only its caption with
// the button's margins and frame counts here.
QSize CaptionSize(QWidget* control) {
  auto* button = qobject_cast<QPushButton*>(control);
  if (!button) return control->sizeHint();
  const QStyle* style = button->style();
  const int around = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                     2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  return button->fontMetrics().size(Qt::TextShowMnemonic, button->text()) + QSize(around, around);
}

// Puts a captioned control at its place and lets it grow to its caption's
// size when the machine's font is wider or taller, so no text is cut.
void PlaceGrowing(QWidget* control, const QRect& place) {
  control->ensurePolished();
  const QSize needed = CaptionSize(control);
  control->setGeometry(place.x(), place.y(), std::max(place.width(), needed.width()),
                       std::max(place.height(), needed.height()));
}

template <typename Control>
Control* Make(QWidget* form, const char* name) {
  auto* control = new Control(form);
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

}  // namespace

ConsoleWindow::ConsoleWindow(ConsoleLibrary& library, QWidget* parent)
    : QWidget(parent), library_(library), logic_(*this, library, channel_.handle()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  setFont(FormFont());
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);
  resize(kClientSize);

  BuildControls();
  logic_.SetConnected(false);

  if (channel_.valid()) {
    notifier_ = new QSocketNotifier(channel_.readFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadNotifications(); });
  }
}

ConsoleWindow::~ConsoleWindow() {
  // Take the registrations back before the channel's descriptors are closed
  // and their numbers reused by something else. The process registration
  // stays: taking it back would send the server a new process value.
  delete notifier_;
  library_.NotifyOnDisconnect(0, 0);
  library_.NotifyOnError(0, 0);
  library_.NotifyOnMessage(0, 0);
  library_.NotifyOnCommand(0, 0);
}

void ConsoleWindow::BuildControls() {
  for (const LabelPlace& label : kLabels) {
    auto* control = Make<QLabel>(this, label.name);
    control->setText(QString::fromLatin1(label.caption));
    PlaceGrowing(control, label.place);
  }

  checkBox1_ = Make<QCheckBox>(this, "CheckBox1");
  checkBox1_->setText(QStringLiteral("Connect To Caelix"));
  PlaceGrowing(checkBox1_, kCheckBox1);
  // clicked: the operator's click only, not a change made by code.
  connect(checkBox1_, &QCheckBox::clicked, this, [this] { logic_.CheckBox1Click(); });

  checkBox2_ = Make<QCheckBox>(this, "CheckBox2");
  checkBox2_->setText(QStringLiteral("Connected"));
  checkBox2_->setEnabled(false);
  PlaceGrowing(checkBox2_, kCheckBox2);

  const struct {
    QLineEdit*& edit;
    const char* name;
    const char* text;
    QRect place;
  } edits[] = {
      {editHost_, "EditHost", kDefaultHost, kEditHost},
      {editPort_, "EditPort", kDefaultPort, kEditPort},
      {editName_, "EditName", kDefaultName, kEditName},
      {editCommand_, "EditCommand", kDefaultCommand, kEditCommand},
  };
  for (const auto& e : edits) {
    e.edit = Make<QLineEdit>(this, e.name);
    e.edit->setText(QString::fromLatin1(e.text));
    e.edit->setGeometry(e.place);
  }
  editCommand_->installEventFilter(this);

  memoMessages_ = Make<QPlainTextEdit>(this, "MemoMessages");
  memoMessages_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoMessages_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoMessages_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoMessages_->setGeometry(kMemoMessages);

  buttonSend_ = Make<QPushButton>(this, "ButtonSend");
  buttonSend_->setText(QStringLiteral("Execute"));
  buttonSend_->setEnabled(false);
  PlaceGrowing(buttonSend_, kButtonSend);
  connect(buttonSend_, &QPushButton::clicked, this, [this] { logic_.ButtonSendClick(); });
}

void ConsoleWindow::ReadNotifications() {
  for (uint32_t message : channel_.TakePending()) logic_.HandleNotification(message);
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editCommand_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both Enter keys are the one virtual key the logic knows; no other Qt
    // key code equals it.
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (logic_.EditCommandKeyDown(enter ? kEnterKey : key)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ConsoleWindow::SetConnectionTexts(const std::string& host, const std::string& port,
                                       const std::string& name) {
  editHost_->setText(QString::fromStdString(host));
  editPort_->setText(QString::fromStdString(port));
  editName_->setText(QString::fromStdString(name));
}

void ConsoleWindow::ClickConnect() { checkBox1_->click(); }

bool ConsoleWindow::ConnectChecked() const { return checkBox1_->isChecked(); }
std::u16string ConsoleWindow::HostText() const { return editHost_->text().toStdU16String(); }
std::u16string ConsoleWindow::PortText() const { return editPort_->text().toStdU16String(); }
std::u16string ConsoleWindow::NameText() const { return editName_->text().toStdU16String(); }
std::u16string ConsoleWindow::CommandText() const { return editCommand_->text().toStdU16String(); }

void ConsoleWindow::SetCommandText(const std::u16string& text) {
  editCommand_->setText(QString::fromStdU16String(text));
}

void ConsoleWindow::SetConnectedShown(bool checked) { checkBox2_->setChecked(checked); }
void ConsoleWindow::SetSendEnabled(bool enabled) { buttonSend_->setEnabled(enabled); }

void ConsoleWindow::AppendMessage(const std::u16string& line) {
  memoMessages_->moveCursor(QTextCursor::End);
  QTextCursor cursor = memoMessages_->textCursor();
  if (messageLineAdded_ || !memoMessages_->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(QString::fromStdU16String(line));
  messageLineAdded_ = true;
  memoMessages_->setTextCursor(cursor);
  memoMessages_->ensureCursorVisible();
}

void ConsoleWindow::ClearMessages() {
  memoMessages_->clear();
  messageLineAdded_ = false;
}

void ConsoleWindow::CloseWindow() { close(); }

}  // namespace cxconsole
