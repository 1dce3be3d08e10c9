// A server's window as its server entry holds it: one MDI child (Storage
// Configuration, Activity or Historic Event Log) registered under its kind in the
// entry that was current when it opened.
//
// What a caller may rely on: the handle lives inside its sub-window and goes with it,
// unregistering itself from the entry. DestroyWindow (the entry is being destroyed,
// its server deleted) unregisters at once and deletes the sub-window and what it
// owns before it returns; the entry is never touched again. Activate restores a
// minimised child and makes it the active one. User-interface thread only.
#pragma once

#include <QMdiSubWindow>
#include <QObject>

#include "console/monitor/server_collection.h"

namespace vmr::console::ui {

class ServerWindowHandle : public QObject, public ServerWindow {
 public:
  // Registers `sub` in `entry` as `kind`.
  ServerWindowHandle(QMdiSubWindow* sub, RServerEntry& entry, ServerWindowKind kind);
  ~ServerWindowHandle() override;

  void DestroyWindow() override;
  void Activate() override;

  // The entry, or nullptr once it went.
  RServerEntry* Entry() const { return entry_; }
  ServerWindowKind Kind() const { return kind_; }
  QMdiSubWindow* SubWindow() const;
  // The handle of a sub-window, or nullptr for a window of no server.
  static ServerWindowHandle* Of(QMdiSubWindow* sub);
  // The sub-window that `entry` holds as its window of `kind`, or nullptr.
  static QMdiSubWindow* SubWindowOf(const RServerEntry& entry, ServerWindowKind kind);

 private:
  RServerEntry* entry_;
  ServerWindowKind kind_;
};

}  // namespace vmr::console::ui
