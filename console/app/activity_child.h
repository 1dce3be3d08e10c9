// A server's Activity window as an MDI child of the main frame: the ActivityWindow
// over the server's jobs in the data store, registered in the server's entry as its
// Activity window, and the store's job, server and array changes handed to it.
//
// What a caller may rely on: Open registers the child in the entry through a
// ServerWindowHandle (the entry forgets it when the window closes, destroying the
// entry closes the window, activating it makes its server the current one); the
// child lives as long as its window, which the sub-window deletes. Only changes of this
// window's server reach it. User-interface thread only.
#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "console/core/model/element_key.h"
#include "console/core/model/subject.h"
#include "console/monitor/server_collection.h"
#include "console/monitor/settings/activity/store_activity_port.h"
#include "console/monitor/ui/settings/activity_window.h"

namespace vmr::console::ui {

class ActivityChild : public RObserver {
 public:
  // Opens the Activity window of `entry`'s server in `mdi` (nullptr without a key).
  static ActivityChild* Open(QMdiArea& mdi, RServerEntry& entry);
  // The Activity window registered in `entry`, or nullptr.
  static ActivityWindow* Of(const RServerEntry& entry);
  ActivityChild(const ActivityChild&) = delete;
  ActivityChild& operator=(const ActivityChild&) = delete;

  ActivityWindow* Window() const { return window_; }
  QMdiSubWindow* Sub() const { return sub_; }

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  explicit ActivityChild(const RElementKey& server);
  ~ActivityChild() override;
  void Attach(bool on);
  bool Ours(const RElementKey& key) const { return key.System() == server_.System(); }

  RElementKey server_;
  StoreActivityPort port_;
  QPointer<QMdiSubWindow> sub_;
  QPointer<ActivityWindow> window_;
  bool attached_ = false;
};

}  // namespace vmr::console::ui
