// The System Monitor window (the server list above the current event log, its own
// toolbar and a status bar of two counts) and the Historic Event Log window (one
// server's stored log). Both are plain QMainWindows that the main frame puts into
// its MDI area; they hold only wiring, the models decide.
#pragma once

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMap>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <functional>
#include <memory>

#include "console/core/sessions/screen_ports.h"
#include "console/monitor/historic_log_model.h"
#include "console/monitor/server_view_model.h"
#include "console/monitor/ui/event_table.h"
#include "console/monitor/ui/item_models.h"
#include "console/monitor/ui/server_marking.h"

namespace vmr::console::ui {

// The chooser of the export file (a save dialog; tests answer with a path). An
// empty answer cancels.
using ExportPathChooser = std::function<QString(QWidget* parent)>;
QString AskExportPath(QWidget* parent);

class EventPaneCommands : public QObject {
  Q_OBJECT
 public:
  EventPaneCommands(EventViewModel& model, EventTable& table, QuestionPort& questions,
                    QWidget* window);
  // Detail, Mark all read, Save As; true when `command` is one of them.
  bool Run(uint32_t command);
  ExportPathChooser choose_export_path = AskExportPath;
  // The last export's result, for the caller's message.
  bool last_export_ok = true;

 private:
  EventViewModel& model_;
  EventTable& table_;
  QuestionPort& questions_;
  QWidget* window_;
};

class SystemMonitorWindow : public QMainWindow {
  Q_OBJECT
 public:
  SystemMonitorWindow(RServerList& list, REventList& events, QuestionPort& questions,
                      QWidget* parent = nullptr);
  ~SystemMonitorWindow() override;

  ServerViewModel& Servers() { return servers_; }
  EventViewModel& Events() { return events_; }
  EventTable& EventList() { return *event_table_; }
  QTableView& ServerReport() { return *server_report_; }
  QListView& ServerIcons() { return *server_icons_; }
  QAction* Action(uint32_t command) const { return actions_.value(command); }
  QString CountText(int pane) const;
  EventPaneCommands& EventCommands() { return *event_commands_; }

  // Runs a command of the window; commands of the main frame go out as mainCommand.
  void Run(uint32_t command);
  // Enables and checks the actions as the models say.
  void UpdateActions();
  // Selects a row of the server list (the collection follows).
  void SelectServerRow(int row);
  // Tab: from one pane to the other.
  void SwitchPane();
  // The context menu for the list's present selection: 301 with a selected item,
  // 302 without (a right click on empty space clears the selection); its items.
  uint32_t ContextMenuId() const;
  QStringList ContextMenuTexts() const;
  // Where the server list's present view draws the state image of `row`, in its
  // viewport's coordinates (a click there marks or unmarks the server).
  QRect ServerStateArea(int row) const;
  // Marks `row` (the one marked before is unmarked), or unmarks it when it is the
  // marked one, and tells the main window through markIconChanged.
  void ToggleServerMark(int row);

 Q_SIGNALS:
  void mainCommand(uint32_t command);
  void configurationRequested();
  // The marked server's state pictures (small and large) for the main window's
  // icon; a null icon when no server is marked any more.
  void markIconChanged(const QIcon& icon);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetCounts(int total, int displayed);
  void ShowContextMenu(const QPoint& global);
  void OpenDetail(int row);
  void TellMarkIcon();

  QuestionPort& questions_;
  ServerViewModel servers_;
  EventViewModel events_;
  ServerItemModel server_items_;
  ServerMarkDelegate* mark_delegate_;  // the window's child, outlives both views
  bool mark_icon_told_ = false;
  QStackedWidget* server_stack_;
  QListView* server_icons_;
  QTableView* server_report_;
  EventTable* event_table_;
  QToolBar* toolbar_;
  QLabel* total_;
  QLabel* displayed_;
  QMap<uint32_t, QAction*> actions_;
  std::unique_ptr<EventPaneCommands> event_commands_;
  RServerList& list_;
};

class HistoricLogWindow : public QMainWindow {
  Q_OBJECT
 public:
  HistoricLogWindow(REventList* events, const std::string& server, QuestionPort& questions,
                    QWidget* parent = nullptr);
  ~HistoricLogWindow() override;
  HistoricLogModel& Model() { return model_; }
  EventTable& EventList() { return *table_; }
  QAction* Action(uint32_t command) const { return actions_.value(command); }
  QString CountText(int pane) const;
  EventPaneCommands& EventCommands() { return *commands_; }
  // Reads the count and the first batch.
  bool Open();
  void Run(uint32_t command);

 Q_SIGNALS:
  void mainCommand(uint32_t command);

 private:
  void SetCounts(int total, int displayed);
  QuestionPort& questions_;
  HistoricLogModel model_;
  EventTable* table_;
  QLabel* total_;
  QLabel* displayed_;
  QMap<uint32_t, QAction*> actions_;
  std::unique_ptr<EventPaneCommands> commands_;
};

}  // namespace vmr::console::ui
