// The console's Qt window against the stand-in server: the library is bound
// from its file as the program does, cxsim runs with --trace, and the test
// clicks and types into the window and watches what cxsim receives and what
// the window shows. Runs on Qt's offscreen platform.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <memory>
#include <string>

#include "api_library.h"
#include "binding.h"
#include "qt_window.h"

namespace {

constexpr int kPatienceMs = 5000;

// cxsim as a child: its trace collected, control lines written to it.
class Sim {
 public:
  ~Sim() {
    if (process_.state() == QProcess::NotRunning) return;
    Control("quit");
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }

  // Starts it on a free port; on failure error says why.
  bool Start(QString& error) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(CXSIM_PATH), {"--port", "0", "--trace"});
    if (!process_.waitForStarted(kPatienceMs)) {
      error = process_.errorString();
      return false;
    }
    QDeadlineTimer deadline(kPatienceMs);
    while (!output_.contains('\n') && process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      output_ += QString::fromUtf8(process_.readAllStandardOutput());
    }
    const QString first = output_.section('\n', 0, 0);
    if (!first.startsWith(QStringLiteral("listening on "))) {
      error = QStringLiteral("unexpected first line: ") + first;
      return false;
    }
    port_ = first.section(':', -1).toUShort();
    return port_ != 0;
  }

  quint16 port() const { return port_; }

  void Control(const QString& line) {
    process_.write((line + '\n').toUtf8());
    process_.waitForBytesWritten(1000);
  }

  // Whether a trace line has come that holds every one of parts.
  bool Traced(const QStringList& parts) {
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
    const QStringList lines = output_.split('\n');
    for (const QString& line : lines) {
      if (!line.startsWith(QStringLiteral("trace "))) continue;
      bool all = true;
      for (const QString& part : parts) all = all && line.contains(part);
      if (all) return true;
    }
    return false;
  }

  QString output() const { return output_; }

 private:
  QProcess process_;
  QString output_;
  quint16 port_ = 0;
};

}  // namespace

class ConsoleWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A closed window only hides; the test's own loop goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    std::string error;
    QVERIFY2(BindLibrary(api_, error, BindPaths{CXPLUGIN_PATH, {}}), error.c_str());
    library_ = std::make_unique<cxconsole::ApiLibrary>(api_);
  }

  void init() {
    sim_ = std::make_unique<Sim>();
    QString error;
    QVERIFY2(sim_->Start(error), qPrintable(error));
    window_ = std::make_unique<cxconsole::ConsoleWindow>(*library_);
    QVERIFY(window_->channelReady());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanup() {
    if (QTest::currentTestFailed()) qWarning().noquote() << "cxsim output:\n" << sim_->output();
    // The window takes its registrations back; then nothing of this test
    // may reach the next one: no connection, nothing left queued.
    window_.reset();
    api_.CxDisconnect();
    while (api_.CxGetMessage()) {
    }
    while (api_.CxGetCommand()) {
    }
    sim_.reset();
  }

  void controlsSitAtTheirPlacesWithTextFullyVisible() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Caelix Remote Conosle"));
    QCOMPARE(window_->size(), QSize(379, 227));
    QCOMPARE(window_->font().pixelSize(), 11);

    // Captioned controls keep their place and may grow to their caption;
    // edits and the memo keep their size exactly.
    const struct {
      const char* name;
      QRect place;
      const char* text;
      bool grows;
    } controls[] = {
        {"Label1", {143, 8, 22, 13}, "Host", true},
        {"Label2", {231, 8, 20, 13}, "Port", true},
        {"Label3", {287, 8, 27, 13}, "Name", true},
        {"Label4", {8, 54, 85, 13}, "System Messages", true},
        {"Label5", {8, 168, 66, 13}, "Command line", true},
        {"CheckBox1", {8, 8, 129, 17}, "Connect To Caelix", true},
        {"CheckBox2", {8, 31, 97, 17}, "Connected", true},
        {"ButtonSend", {294, 185, 75, 25}, "Execute", true},
        {"EditHost", {143, 27, 82, 21}, "127.0.0.1", false},
        {"EditPort", {231, 27, 50, 21}, "6005", false},
        {"EditName", {287, 27, 82, 21}, "test", false},
        {"EditCommand", {8, 187, 273, 21}, "show close", false},
        {"MemoMessages", {8, 73, 361, 89}, "", false},
    };
    QList<QWidget*> placed;
    for (const auto& c : controls) {
      QWidget* w = window_->findChild<QWidget*>(c.name);
      QVERIFY2(w, c.name);
      placed.push_back(w);
      QCOMPARE(w->pos(), c.place.topLeft());
      QCOMPARE(Text(w), QString::fromLatin1(c.text));
      if (!c.grows) {
        QCOMPARE(w->size(), c.place.size());
        continue;
      }
      QVERIFY2(w->width() >= c.place.width() && w->height() >= c.place.height(), c.name);
      // The whole caption fits, in the font this machine has: a label's or
      // check box's size hint is its caption (with the box), a button's
      // adds a preferred minimum width, so only its caption counts.
      const QSize caption = w->fontMetrics().size(Qt::TextShowMnemonic, Text(w));
      QVERIFY2(caption.width() <= w->width() && caption.height() <= w->height(), c.name);
      if (!qobject_cast<QPushButton*>(w)) {
        QVERIFY2(w->sizeHint().width() <= w->width() && w->sizeHint().height() <= w->height(), c.name);
      }
    }
    // Growing never pushes a control onto another or out of the form.
    for (qsizetype i = 0; i < placed.size(); ++i) {
      QVERIFY2(window_->rect().contains(placed[i]->geometry()), qPrintable(placed[i]->objectName()));
      for (qsizetype j = i + 1; j < placed.size(); ++j) {
        QVERIFY2(!placed[i]->geometry().intersects(placed[j]->geometry()),
                 qPrintable(placed[i]->objectName() + " / " + placed[j]->objectName()));
      }
    }

    auto* memo = Control<QPlainTextEdit>("MemoMessages");
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!Control<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!Control<QCheckBox>("CheckBox2")->isEnabled());
    QVERIFY(!Control<QCheckBox>("CheckBox2")->isChecked());
    QVERIFY(!Control<QPushButton>("ButtonSend")->isEnabled());
  }

  void checkingConnectShowsConnectedAndEnablesExecute() {
    QVERIFY(ClickConnect());
    QVERIFY(Control<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(Control<QCheckBox>("CheckBox2")->isChecked());
    QVERIFY(Control<QPushButton>("ButtonSend")->isEnabled());
    QVERIFY(window_->logic().connected());
    // Host and name as the edits hold them at start.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->Traced({"(connect)", "name=\"test\""}), kPatienceMs);
    // The process registration goes out with value 2.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->Traced({"(process registration)", "value=2"}), kPatienceMs);
  }

  void executeAndEnterSendTheCommandLine() {
    auto* edit = Control<QLineEdit>("EditCommand");
    auto* memo = Control<QPlainTextEdit>("MemoMessages");

    // Not connected: Enter sends nothing and the text stays.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), QStringLiteral("show close"));

    QVERIFY(ClickConnect());
    QTest::mouseClick(Control<QPushButton>("ButtonSend"), Qt::LeftButton);
    QCOMPARE(edit->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(sim_->Traced({"(free-text command)", "text=\"show close\""}), kPatienceMs);

    QTest::keyClicks(edit, QStringLiteral("hello dome"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(sim_->Traced({"(free-text command)", "text=\"hello dome\""}), kPatienceMs);

    // cxsim answers each with a system message echoing it.
    QTRY_COMPARE_WITH_TIMEOUT(memo->toPlainText(), QStringLiteral("show close\nhello dome"), kPatienceMs);
  }

  void serverMessagesAndCommandsReachTheWindow() {
    auto* memo = Control<QPlainTextEdit>("MemoMessages");
    QVERIFY(ClickConnect());

    sim_->Control("msg all Dome ready");
    sim_->Control("msg all Show loaded");
    QTRY_COMPARE_WITH_TIMEOUT(memo->toPlainText(), QStringLiteral("Dome ready\nShow loaded"), kPatienceMs);

    // An unknown command is answered with a system message, its text as sent.
    sim_->Control("cmd all show close");
    QTRY_VERIFY_WITH_TIMEOUT(sim_->Traced({"(system message)", "text=\"Unknown Command:show close\""}),
                             kPatienceMs);

    sim_->Control("cmd all CLEAR");
    QTRY_COMPARE_WITH_TIMEOUT(memo->toPlainText(), QString(), kPatienceMs);
    // A cleared list starts again at its first line.
    sim_->Control("msg all After clear");
    QTRY_COMPARE_WITH_TIMEOUT(memo->toPlainText(), QStringLiteral("After clear"), kPatienceMs);

    sim_->Control("cmd all Close");
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kPatienceMs);
  }

  void droppedClientFallsBackToNotConnected() {
    QVERIFY(ClickConnect());
    sim_->Control("drop all");
    QTRY_VERIFY_WITH_TIMEOUT(!Control<QCheckBox>("CheckBox2")->isChecked(), kPatienceMs);
    QVERIFY(!Control<QPushButton>("ButtonSend")->isEnabled());
    QVERIFY(!window_->logic().connected());
    QVERIFY(Control<QCheckBox>("CheckBox1")->isChecked());  // keeps its mark

    // The operator's retry: uncheck, check again; the new connection is
    // registered again, so its messages are shown.
    QTest::mouseClick(Control<QCheckBox>("CheckBox1"), Qt::LeftButton);
    QVERIFY(!Control<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(ClickConnect());
    sim_->Control("msg all Back again");
    QTRY_COMPARE_WITH_TIMEOUT(Control<QPlainTextEdit>("MemoMessages")->toPlainText(), QStringLiteral("Back again"),
                              kPatienceMs);
  }

 private:
  template <typename Widget>
  Widget* Control(const char* name) {
    auto* w = window_->findChild<Widget*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
  }

  static QString Text(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return memo->toPlainText();
    return {};
  }

  // Points the port edit at cxsim and checks "Connect To Caelix" with the
  // mouse; the connect is made before the click returns.
  bool ClickConnect() {
    Control<QLineEdit>("EditPort")->setText(QString::number(sim_->port()));
    auto* box = Control<QCheckBox>("CheckBox1");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    return box->isChecked() && window_->logic().connected();
  }

  CxApi api_;
  std::unique_ptr<cxconsole::ApiLibrary> library_;
  std::unique_ptr<Sim> sim_;
  std::unique_ptr<cxconsole::ConsoleWindow> window_;
};

QTEST_MAIN(ConsoleWindowTest)
#include "console_window_test.moc"
