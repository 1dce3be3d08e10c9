// The main frame's own commands and messages, offscreen, with the local-only console
// against a real arraysvc: the server list's context menu on an item and on empty
// space, Tile Horizontally and Tile Vertically, the frame's title with a maximised
// child, and the launcher's request for a server that cannot be added.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstring>

#include "console/app/local_start.h"
#include "console/app/main_frame.h"
#include "console/app/server_windows.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/config/objects/ui_array.h"
#include "console/config/ui/config_window.h"
#include "console/config/ui/sheets/sheet_widgets.h"
#include "console/config/views/context_menu.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/files/string_table.h"
#include "console/monitor/server_list.h"
#include "platform/shared_block.h"
#include "tools/proxy_block.h"

namespace vmr::console {
namespace {

using test_support::App;
using test_support::RunUntil;

constexpr uint32_t kCmdTileVertically = 32788;
constexpr uint32_t kCmdTileHorizontally = 33041;

void Shot(QWidget& w, const QString& name) {
  const QString folder = QStringLiteral(VMR_SHOTS_DIR);
  QDir().mkpath(folder);
  App().processEvents();
  EXPECT_TRUE(w.grab().save(folder + "/" + name + ".png")) << name.toStdString();
}

QStringList MenuTexts(uint32_t menu) {
  QStringList out;
  for (const auto& item : ConsoleContextMenu(menu)) out << QString::fromUtf8(item.text.data(), item.text.size());
  return out;
}

class FrameCommandsTest : public test_support::ArraySvcConsoleTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ArraySvcConsoleTest::SetUp());
    session_ = std::make_unique<ConsoleSession>(ConsoleBuild::kLocalOnly, folder_.string());
    frame_ = std::make_unique<ui::MainFrame>(*session_, questions_, remote_);
    frame_->Settings().run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    ASSERT_TRUE(session_->Start(*frame_));
    frame_->resize(1000, 700);
    frame_->show();
  }
  void TearDown() override {
    questions_.answer = BoxAnswer::kNo;
    frame_->close();
    session_->Shutdown();
    frame_.reset();
    session_.reset();
    ArraySvcConsoleTest::TearDown();
  }

  // The texts of the menu a right click at `at` in the server list's viewport shows.
  QStringList RightClick(QWidget* viewport, const QPoint& at) {
    QStringList shown;
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions()) shown << a->text();
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return shown;
  }

  // Hands the console a launcher request for `name`, as the launcher does.
  void LauncherRequest(const std::string& name) {
    if (!proxy_) proxy_ = platform::SharedBlock::Create(proxy::kProxyBlockName, proxy::kProxyBlockSize);
    ASSERT_NE(proxy_, nullptr);
    std::memset(proxy_->data(), 0, proxy::kProxyBlockSize);
    proxy_->data()[proxy::kTransport] = proxy::kTransportTcpip;
    std::memcpy(proxy_->data() + proxy::kServerName, name.data(), name.size());
    const int served = frame_->DispatchedMessages();
    ASSERT_EQ(platform::PostMessage(session_->Endpoint()->handle(), session_->AddServerMessageId(), 0, 0),
              platform::kWindowOk);
    ASSERT_TRUE(RunUntil([&] { return frame_->DispatchedMessages() > served; }));
  }

  int Children() { return static_cast<int>(frame_->Mdi().subWindowList().size()); }

  LocalRemoteStart remote_;
  std::unique_ptr<ConsoleSession> session_;
  std::unique_ptr<ui::MainFrame> frame_;
  std::unique_ptr<platform::SharedBlock> proxy_;
};

TEST_F(FrameCommandsTest, ARightClickOnEmptySpaceShowsTheMenuWithoutAServer) {
  frame_->OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame_->SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  monitor->Run(kCmdViewDetail);
  App().processEvents();
  QAbstractItemView& report = monitor->ServerReport();
  ASSERT_EQ(report.model()->rowCount(), 1);
  const QPoint on_item = report.visualRect(report.model()->index(0, 0)).center();
  const QPoint empty(report.viewport()->width() / 2, report.viewport()->height() - 5);
  ASSERT_FALSE(report.indexAt(empty).isValid());

  EXPECT_EQ(RightClick(report.viewport(), on_item), MenuTexts(kMenuServerSelected));
  EXPECT_EQ(RightClick(report.viewport(), empty), MenuTexts(kMenuNoServer));
  EXPECT_FALSE(report.selectionModel()->hasSelection());
}

TEST_F(FrameCommandsTest, TileHorizontallyStacksTheChildrenAndTileVerticallySetsThemSideBySide) {
  frame_->OpenSystemMonitor();
  frame_->OpenHistoricLog();
  App().processEvents();
  const QList<QMdiSubWindow*> children = frame_->Mdi().subWindowList();
  ASSERT_EQ(children.size(), 2);
  const QRect area = frame_->Mdi().viewport()->rect();

  frame_->Run(kCmdTileHorizontally);
  Shot(*frame_, QStringLiteral("frame_tile_horizontally"));
  for (QMdiSubWindow* sub : children) EXPECT_EQ(sub->width(), area.width());
  EXPECT_NE(children[0]->y(), children[1]->y());
  EXPECT_EQ(children[0]->height() + children[1]->height(), area.height());

  frame_->Run(kCmdTileVertically);
  Shot(*frame_, QStringLiteral("frame_tile_vertically"));
  for (QMdiSubWindow* sub : children) EXPECT_EQ(sub->height(), area.height());
  EXPECT_NE(children[0]->x(), children[1]->x());
  EXPECT_EQ(children[0]->width() + children[1]->width(), area.width());
}

TEST_F(FrameCommandsTest, TheTitleNeverNamesTheActiveChild) {
  frame_->OpenSystemMonitor();
  frame_->OpenHistoricLog();
  QMdiSubWindow* active = frame_->Mdi().activeSubWindow();
  ASSERT_NE(active, nullptr);
  active->showMaximized();
  App().processEvents();
  EXPECT_EQ(frame_->windowTitle().toStdString(), kConsoleTitle);
  frame_->OpenSystemMonitor();
  App().processEvents();
  EXPECT_EQ(frame_->windowTitle().toStdString(), kConsoleTitle);
}

// Without a system tray (as offscreen) closing the main window does not offer to run
// in the background, where nothing could bring the console back: it ends.
TEST_F(FrameCommandsTest, WithoutASystemTrayClosingEndsTheConsole) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  questions_.answer = BoxAnswer::kYes;
  questions_.asked.clear();
  EXPECT_TRUE(frame_->close());
  EXPECT_TRUE(questions_.asked.empty()) << questions_.asked.front();
  EXPECT_FALSE(frame_->TrayIconAdded());
}

// A launcher request for a server the console cannot add opens no Storage
// Configuration window (the current server's least of all): another machine's name,
// or this machine's under a new name while its service does not answer.
TEST_F(FrameCommandsTest, ALauncherRequestThatAddsNothingOpensNoConfigurationWindow) {
  frame_->OpenSystemMonitor();
  const int children = Children();
  LauncherRequest("nosuchhost.example");
  App().processEvents();
  EXPECT_EQ(Children(), children);
  EXPECT_EQ(session_->ServerList()->Collection().Count(), 1);
  EXPECT_EQ(questions_.Count("The local console manages only this computer, " + frame_->ComputerName() +
                             ".\nTo manage other servers, use the full console."),
            1);

  ASSERT_EQ(svc_.Stop(), 0);
  LauncherRequest("localhost");
  App().processEvents();
  EXPECT_EQ(session_->ServerList()->Collection().Count(), 1) << "a server that does not answer was added";
  EXPECT_EQ(Children(), children);
  EXPECT_EQ(frame_->Windows()->Configuration(frame_->ComputerName()), nullptr);
}

// One for a server already listed selects it and opens its window once.
TEST_F(FrameCommandsTest, ALauncherRequestForAListedServerOpensItsWindow) {
  frame_->OpenSystemMonitor();
  const int children = Children();
  LauncherRequest(frame_->ComputerName());
  ASSERT_TRUE(RunUntil([&] { return frame_->Windows()->Configuration(frame_->ComputerName()) != nullptr; }));
  EXPECT_EQ(Children(), children + 1);
  EXPECT_EQ(session_->ServerList()->Collection().Count(), 1);
}

// A rename dropped because the configuration changed while its dialog was open says
// so in the frame's box with OK alone and the exclamation icon.
TEST_F(FrameCommandsTest, TheConfigurationChangedMessageHasOkAndTheExclamationIcon) {
  frame_->OpenSystemMonitor();
  LauncherRequest(frame_->ComputerName());
  ASSERT_TRUE(RunUntil([&] { return frame_->Windows()->Configuration(frame_->ComputerName()) != nullptr; }));
  config::ui::ConfigWindow* window = frame_->Windows()->Configuration(frame_->ComputerName());
  config::RUIArray* data = nullptr;
  for (const auto& o : window->Document().List(config::kDocArrays).Objects())
    if (o->As<config::RUIArray>()->Name() == "DATA") data = o->As<config::RUIArray>();
  ASSERT_NE(data, nullptr);
  bool renamed = false;
  window->run_dialog = [&](QDialog& d) {
    auto* rename = qobject_cast<config::ui::ChangeNameDialog*>(&d);
    if (!rename) return int(QDialog::Rejected);
    renamed = true;
    // The configuration is read again while the dialog is open.
    RSystemElement* server = theDataStore->Systems()->FindByName(frame_->ComputerName());
    EXPECT_TRUE(server && server->CheckServer());
    rename->Edit()->setText(QStringLiteral("OTHER"));
    rename->accept();
    return rename->result();
  };
  questions_.answer = BoxAnswer::kOk;
  questions_.asked.clear();
  questions_.buttons.clear();
  questions_.icons.clear();
  window->Run(config::kIdArrayRename, data);
  ASSERT_TRUE(renamed);
  const std::string changed =
      "The configuration has changed, and the operation may not proceed.  Please try again.";
  const auto at = std::find(questions_.asked.begin(), questions_.asked.end(), changed);
  ASSERT_NE(at, questions_.asked.end());
  const size_t i = static_cast<size_t>(at - questions_.asked.begin());
  EXPECT_EQ(questions_.buttons[i], BoxButtons::kOk);
  EXPECT_EQ(questions_.icons[i], BoxIcon::kExclamation);
}

}  // namespace
}  // namespace vmr::console
