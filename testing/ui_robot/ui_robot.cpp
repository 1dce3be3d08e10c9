#include "testing/ui_robot/ui_robot.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGenericPlugin>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWindow>

namespace vmr::testing {
namespace {

constexpr int kStepMs = 30000;
constexpr int kTickMs = 50;

QString Plain(QString text) {
  text = text.section(QLatin1Char('\t'), 0, 0);
  text.remove(QLatin1Char('&'));
  text = text.trimmed();
  if (text.endsWith(QStringLiteral("..."))) text.chop(3);
  return text.trimmed();
}

QAction* FindAction(const QString& text) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    QList<QAction*> actions = top->findChildren<QAction*>();
    actions += top->actions();
    for (QAction* action : actions) {
      if (action->isEnabled() && Plain(action->text()) == text) return action;
    }
  }
  return nullptr;
}

QMessageBox* ShownBox() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) return box;
  }
  return nullptr;
}

QAbstractButton* FindButton(QWidget* within, const QString& text) {
  for (QAbstractButton* button : within->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && button->isEnabled() && Plain(button->text()) == text) return button;
  }
  return nullptr;
}

void ClickLater(QAbstractButton* button) {
  QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

}  // namespace

UiRobot::UiRobot(const QString& script, const QString& log) : log_(log) {
  QFile in(script);
  if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
      if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1Char('#'))) steps_ << line.trimmed();
    }
  }
  log_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_.start(kTickMs);
  step_time_.start();
}

void UiRobot::Log(const QString& line) {
  log_.write(line.toUtf8() + '\n');
  log_.flush();
}

void UiRobot::Tick() {
  if (next_ >= steps_.size()) return;
  const QString step = steps_[next_];
  if (Step(step.section(QLatin1Char(' '), 0, 0), step.section(QLatin1Char(' '), 1))) {
    Log(QStringLiteral("ok ") + step);
    step_time_.restart();
    // Logged at once: the last step may end the program.
    if (++next_ == steps_.size()) {
      Log(QStringLiteral("done"));
      timer_.stop();
    }
  } else if (step_time_.elapsed() > kStepMs) {
    Log(QStringLiteral("fail ") + step);
    timer_.stop();
  }
}

bool UiRobot::Step(const QString& verb, const QString& arg) {
  if (verb == QLatin1String("trigger")) {
    QAction* action = FindAction(arg);
    if (action) QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    return action != nullptr;
  }
  if (verb == QLatin1String("dialog")) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<QDialog*>(top) && top->isVisible() && top->windowTitle().startsWith(arg)) {
        dialog_ = top;
        return true;
      }
    }
    return false;
  }
  if (verb == QLatin1String("fill")) {
    if (!dialog_ || !dialog_->isVisible()) return false;
    auto* edit = qobject_cast<QLineEdit*>(dialog_->focusWidget());
    if (!edit) edit = dialog_->findChild<QLineEdit*>();
    if (edit) edit->setText(arg);
    return edit != nullptr;
  }
  if (verb == QLatin1String("press")) {
    QAbstractButton* button = dialog_ && dialog_->isVisible() ? FindButton(dialog_, arg) : nullptr;
    if (button) ClickLater(button);
    return button != nullptr;
  }
  if (verb == QLatin1String("box")) {
    QMessageBox* box = ShownBox();
    QAbstractButton* button = box ? FindButton(box, arg) : nullptr;
    if (!button) return false;
    Log(QStringLiteral("box ") + box->text().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    ClickLater(button);
    return true;
  }
  if (verb == QLatin1String("gone")) return !dialog_ || !dialog_->isVisible();
  if (verb == QLatin1String("key")) {
    // Through the platform's input path, to the window that has the keyboard: a
    // window a modal dialog blocks gets nothing, as from a real keyboard.
    const QKeySequence sequence = QKeySequence::fromString(arg);
    QWindow* window = QGuiApplication::focusWindow();
    if (sequence.count() != 1 || !window) return false;
    QTest::keyClick(window, sequence[0].key(), sequence[0].keyboardModifiers());
    return true;
  }
  Log(QStringLiteral("unknown step ") + verb);
  return false;
}

// The plugin Qt loads by the key "vmruirobot".
class UiRobotPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ui_robot.json")

 public:
  QObject* create(const QString&, const QString&) override {
    return new UiRobot(qEnvironmentVariable("VMR_UI_ROBOT_SCRIPT"), qEnvironmentVariable("VMR_UI_ROBOT_LOG"));
  }
};

}  // namespace vmr::testing

#include "ui_robot.moc"
