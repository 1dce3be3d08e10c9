/*
 * Ties one MDI sub-window to a server entry. The handle is a child of the sub-window, named so
 * that Of can find it, and registers itself in the entry under its kind. It unregisters either in
 * its destructor, when Qt deletes the sub-window and its children, or in DestroyWindow.
 */
#include "console/app/server_window_handle.h"

#include <QMdiArea>

namespace vmr::console::ui {

ServerWindowHandle::ServerWindowHandle(QMdiSubWindow* sub, RServerEntry& entry, ServerWindowKind kind)
    : QObject(sub), entry_(&entry), kind_(kind) {
  setObjectName(QStringLiteral("serverWindowHandle"));
  entry.SetWindow(kind, this);
}

ServerWindowHandle::~ServerWindowHandle() {
  if (entry_) entry_->ClearWindow(this);
}

QMdiSubWindow* ServerWindowHandle::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parent()); }

ServerWindowHandle* ServerWindowHandle::Of(QMdiSubWindow* sub) {
  return sub ? sub->findChild<ServerWindowHandle*>(QStringLiteral("serverWindowHandle"), Qt::FindDirectChildrenOnly)
             : nullptr;
}

QMdiSubWindow* ServerWindowHandle::SubWindowOf(const RServerEntry& entry, ServerWindowKind kind) {
  auto* handle = dynamic_cast<ServerWindowHandle*>(entry.Window(kind));
  return handle ? handle->SubWindow() : nullptr;
}

void ServerWindowHandle::DestroyWindow() {
  RServerEntry* entry = entry_;
  // Cleared before the delete: deleting the sub-window destroys this handle, and its destructor
  // then finds no entry to unregister from a second time.
  entry_ = nullptr;
  if (entry) entry->ClearWindow(this);
  // The sub-window owns this handle: nothing of it is used after the delete.
  delete SubWindow();
}

void ServerWindowHandle::Activate() {
  QMdiSubWindow* sub = SubWindow();
  if (!sub || !sub->mdiArea()) return;
  if (sub->isMinimized()) sub->showNormal();
  sub->mdiArea()->setActiveSubWindow(sub);
}

}  // namespace vmr::console::ui
