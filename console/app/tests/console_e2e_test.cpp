// The console against a real arraysvc, offscreen: the local-only console shows its
// machine in the System Monitor; a drive failure injected into the service arrives
// as an unread row with the catalogue's text and the critical picture, and the
// server's status changes; Mark All Events as Read, Export, and quitting with No.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <filesystem>

#include "api/service_records.h"
#include "api/vxm_client.h"
#include "console/app/local_start.h"
#include "console/app/main_frame.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_list.h"
#include "console/monitor/server_list.h"
#include "console/monitor/ui/pictures.h"
#include "tools/proxy_block.h"

namespace vmr::console {
namespace {

using test_support::DriveFailureRow;
using test_support::RecordDialogs;

class ConsoleEndToEndTest : public test_support::ArraySvcConsoleTest {};

TEST_F(ConsoleEndToEndTest, ADriveFailureBecomesAnUnreadCriticalRowOfTheLocalServer) {
  LocalRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kLocalOnly, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  // The critical event's attention dialog is recorded and closed at once.
  std::vector<std::string> dialogs;
  RecordDialogs(frame, dialogs, [](QDialog&) { return int(QDialog::Accepted); });
  ASSERT_TRUE(session.Start(frame));
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  ServerViewModel& servers = monitor->Servers();
  EventViewModel& events = monitor->Events();
  ASSERT_EQ(servers.RowCount(), 1);
  EXPECT_EQ(servers.Text(0, 0), frame.ComputerName());
  EXPECT_EQ(servers.Text(0, 1), "Responding");
  EXPECT_EQ(frame.StatusPane(1).toStdString(), " Current system: " + frame.ComputerName() + " ");
  const int rows_before = events.RowCount();

  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  const int failed_row = DriveFailureRow(events, frame.ComputerName());
  ASSERT_GE(failed_row, 0) << "no drive failure row after " << events.RowCount() - rows_before << " new rows";
  EXPECT_EQ(events.Text(failed_row, 3), "Critical");
  EXPECT_EQ(events.SeverityPicture(failed_row), kPictureEventOther);
  EXPECT_EQ(events.Mark(failed_row), kMarkUnread);
  EXPECT_NE(events.Text(failed_row, 4).find(" has failed."), std::string::npos);
  EXPECT_EQ(servers.Text(0, 1), "Unread critical event(s)");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.front(), "Critical Event Received -  " + frame.ComputerName());
  EXPECT_GT(session.EventList()->UnreadCount(), 0u);
  EXPECT_EQ(monitor->CountText(2).toStdString(), "Displayed: " + std::to_string(events.RowCount()));

  monitor->Action(kCmdMarkAllRead)->trigger();
  EXPECT_EQ(session.EventList()->UnreadCount(), 0u);
  EXPECT_EQ(events.Mark(failed_row), kMarkRead);
  EXPECT_EQ(servers.Text(0, 1), "Responding");

  const QString path = QString::fromStdString((folder_ / "eventlog.txt").string());
  monitor->EventCommands().choose_export_path = [path](QWidget*) { return path; };
  monitor->Action(kCmdEventSaveAs)->trigger();
  QFile exported(path);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  const QByteArray text = exported.readAll();
  EXPECT_EQ(text.count("\r\n"), events.RowCount());
  EXPECT_TRUE(text.contains("has failed."));

  // Quitting with No ends the console.
  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
  EXPECT_EQ(theDataStore, nullptr);
  // The linked client library was terminated: it is no longer registered with the
  // service.
  EXPECT_EQ(api::vxmRegisterClient(), api::kStatusNotConnected);
  EXPECT_EQ(FindRunningConsole(), platform::kNoWindow);
  EXPECT_EQ(platform::SharedBlock::Open(kEventBlockName), nullptr);
  EXPECT_EQ(platform::SharedBlock::Open(proxy::kProxyBlockName), nullptr);
}

// A click on the local server's state image in the System Monitor gives the main
// window the server's state pictures as its icon; a second click gives it back its own.
TEST_F(ConsoleEndToEndTest, MarkingTheLocalServerLendsTheMainWindowItsIcons) {
  LocalRemoteStart remote;
  ConsoleSession session(ConsoleBuild::kLocalOnly, folder_.string());
  ui::MainFrame frame(session, questions_, remote);
  frame.Settings().run_dialog = [](QDialog&) { return int(QDialog::Accepted); };
  ASSERT_TRUE(session.Start(frame));
  frame.show();
  frame.OpenSystemMonitor();
  ui::SystemMonitorWindow* monitor = frame.SystemMonitor();
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(monitor->Servers().RowCount(), 1);
  monitor->Run(kCmdViewDetail);
  test_support::App().processEvents();
  const auto image = [](const QIcon& icon, int size) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QImage own = image(ui::Picture(291), 16);
  ASSERT_EQ(image(frame.windowIcon(), 16), own);

  const QRect state = monitor->ServerStateArea(0);
  ASSERT_FALSE(state.isEmpty());
  QWidget* port = monitor->ServerReport().viewport();
  QTest::mouseClick(port, Qt::LeftButton, {}, state.center());
  EXPECT_EQ(monitor->Servers().MarkedRow(), 0);
  const ServerStatePictures server = PicturesOfState(monitor->Servers().State(0));
  EXPECT_EQ(image(frame.windowIcon(), 16), image(ui::Picture(server.small), 16));
  EXPECT_EQ(image(frame.windowIcon(), 32), image(ui::Picture(server.large), 32));

  QTest::mouseClick(port, Qt::LeftButton, {}, state.center());
  EXPECT_EQ(monitor->Servers().MarkedRow(), -1);
  EXPECT_EQ(image(frame.windowIcon(), 16), own);

  questions_.answer = BoxAnswer::kNo;
  EXPECT_TRUE(frame.close());
  session.Shutdown();
}

}  // namespace
}  // namespace vmr::console
