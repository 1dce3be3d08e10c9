/*
 * Shows help for numeric contexts. QtHelpPort looks the context up in its help file and records
 * what it shows in last_. Menu contexts appear as a What's This pop-up at PopupPoint; other
 * contexts build a HelpTopicWindow and pass it to run_topic. LoadConsoleHelp tries the folders
 * first and then the resource built into the program, and InstallHelpPort creates the port as a
 * child of the frame and sets it as the global port.
 */
#include "console/monitor/ui/help_window.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QMenu>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QtGlobal>

#include "console/core/files/message_catalog.h"

// Outside any namespace, as the resource macro requires.
static void InitHelpResource() { Q_INIT_RESOURCE(help); }

namespace vmr::console::ui {

namespace {

// Uses an explicit length, so views without a terminating null convert correctly.
QString FromStd(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr const char* kBuiltInHelp = ":/help/vxmgr.help";
constexpr const char* kHelpCaption = "Help";

// Where a pop-up goes: beside the menu item under the keyboard, else beside the
// focused widget, else at the mouse.
QPoint PopupPoint() {
  // With a pop-up menu open and an item highlighted, the help goes 4 pixels to the right of that
  // item, level with its top.
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    if (QAction* item = menu->activeAction()) {
      const QRect r = menu->actionGeometry(item);
      return menu->mapToGlobal(QPoint(r.right() + 4, r.top()));
    }
  }
  if (QWidget* focus = QApplication::focusWidget()) return focus->mapToGlobal(focus->rect().center());
  return QCursor::pos();
}

}  // namespace

// The window title reads "Help - <title>".
HelpTopicWindow::HelpTopicWindow(const QString& title, const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kHelpCaption) + QStringLiteral(" - ") + title);
  auto* heading = new QLabel(title, this);
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  heading->setFont(bold);
  text_ = new QLabel(text, this);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setMinimumWidth(360);
  auto* box = new QDialogButtonBox(this);
  // The only button is Close in the reject role, so it and Escape both end the dialog through
  // reject.
  box->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(text_);
  layout->addStretch();
  layout->addWidget(box);
}

// By default the topic window runs modally; tests can replace run_topic.
QtHelpPort::QtHelpPort(RHelpFile topics, QWidget* parent)
    : QObject(parent), topics_(std::move(topics)), parent_(parent) {
  run_topic = [](HelpTopicWindow& w) { w.exec(); };
}

// The global port is cleared only while it still points here, so a newer port is left in place.
QtHelpPort::~QtHelpPort() {
  if (GetHelpPort() == this) SetHelpPort(nullptr);
}

void QtHelpPort::ShowHelp(uint32_t context) {
  const HelpTopic* topic = topics_.Find(context);
  last_.context = context;
  // The lower bound is excluded and the upper one included: kHelpMenuBase itself opens a topic
  // window, kHelpMenuBase + 1 a pop-up.
  last_.popup = context > kHelpMenuBase && context <= kHelpMenuLast;
  // A context without a topic shows the "Help" caption and kNoHelpText, so every request shows
  // something.
  last_.title = topic ? topic->title : std::string(kHelpCaption);
  last_.text = topic ? topic->text : std::string(kNoHelpText);
  if (last_.popup) {
    QWhatsThis::showText(PopupPoint(), FromStd(last_.text), parent_);
    return;
  }
  // The window lives on the stack; with run_topic empty it is built and thrown away without being
  // shown.
  HelpTopicWindow window(FromStd(last_.title), FromStd(last_.text), parent_);
  if (run_topic) run_topic(window);
}

RHelpFile LoadConsoleHelp(const std::vector<std::filesystem::path>& folders) {
  RHelpFile file;
  if (LoadHelpFile(file, folders)) return file;
  // A file was found but is bad (none found leaves no error).
  if (!file.Error().message.empty()) qWarning("help file: %s", file.ErrorText().c_str());
  // The static's initializer registers the resource once per process, however many times this
  // runs.
  static const bool registered = (InitHelpResource(), true);
  (void)registered;
  QFile built_in(QString::fromUtf8(kBuiltInHelp));
  if (built_in.open(QIODevice::ReadOnly)) {
    // Up to one byte more than kMaxHelpFileSize is read, so an oversized resource reaches Parse
    // with more than the limit.
    const QByteArray content = built_in.read(static_cast<qint64>(kMaxHelpFileSize) + 1);
    // A parse failure is logged, but the file is still returned.
    if (!file.Parse(std::string_view(content.constData(), static_cast<size_t>(content.size()))))
      qWarning("built-in help: %s", file.ErrorText().c_str());
  }
  // When the resource can't be opened, the file is returned as LoadHelpFile left it.
  return file;
}

QtHelpPort* InstallHelpPort(QWidget* frame) {
  // The frame owns the port as its QObject parent.
  auto* port = new QtHelpPort(LoadConsoleHelp(MessageCatalogs().Folders()), frame);
  SetHelpPort(port);
  return port;
}

}  // namespace vmr::console::ui
