#include "testing/ui_robot/ui_robot.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QWindow>

namespace vmr::testing {
namespace {

constexpr int kStepMs = 30000;
constexpr int kTickMs = 50;
// How long a box is on the screen before its picture is taken.
constexpr int kSettleMs = 1000;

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

// The first shown list of the dialog that takes more than one row.
QAbstractItemView* MultiRowList(QWidget* within) {
  for (QAbstractItemView* view : within->findChildren<QAbstractItemView*>()) {
    if (view->isVisible() && view->isEnabled() && view->model() &&
        view->selectionMode() != QAbstractItemView::SingleSelection &&
        view->selectionMode() != QAbstractItemView::NoSelection) {
      return view;
    }
  }
  return nullptr;
}

// The number of colours in the picture, counted up to `enough`.
int Colours(const QImage& image, int enough) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      seen.insert(image.pixel(x, y));
      if (seen.size() >= enough) return enough;
    }
  }
  return static_cast<int>(seen.size());
}

// The share of pixels (in percent) that two pictures of the same size have alike; 0
// when their sizes differ.
int PercentAlike(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  qint64 alike = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) alike += x.pixel(col, row) == y.pixel(col, row);
  }
  return static_cast<int>(alike * 100 / (qint64(x.width()) * x.height()));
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
  if (verb == QLatin1String("pick")) {
    // The first `arg` rows of the current dialog's list that takes several rows.
    QAbstractItemView* view = dialog_ && dialog_->isVisible() ? MultiRowList(dialog_) : nullptr;
    const int rows = arg.toInt();
    if (!view || view->model()->rowCount(view->rootIndex()) < rows) return false;
    view->clearSelection();
    for (int row = 0; row < rows; ++row) {
      view->selectionModel()->select(view->model()->index(row, 0, view->rootIndex()),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return true;
  }
  if (verb == QLatin1String("shot")) {
    // The shown message box as the screen has it, a second after it was first seen
    // exposed: read back from the screen over the box's place (the screen's root, not
    // the box, whose picture Qt would answer from its own copy).
    QMessageBox* box = ShownBox();
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return false;
    if (shown_box_ != box) {
      shown_box_ = box;
      shown_since_.start();
      return false;
    }
    QScreen* screen = box->windowHandle()->screen();
    if (shown_since_.elapsed() < kSettleMs || !screen) return false;
    const QRect place = box->frameGeometry();
    const QImage image = screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
    if (image.isNull()) return false;
    const QString folder = QFileInfo(log_.fileName()).absolutePath() + QStringLiteral("/shots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + arg + QStringLiteral(".png"));
    // The screen over the box's own area against the box as it paints itself: a box
    // never drawn shows black or what lay under it there.
    const QRect inner = box->geometry();
    const QImage seen = screen->grabWindow(0, inner.x(), inner.y(), inner.width(), inner.height()).toImage();
    Log(QStringLiteral("shot %1 colours %2 alike %3")
            .arg(arg)
            .arg(Colours(image, 16))
            .arg(PercentAlike(seen, box->grab().toImage())));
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
