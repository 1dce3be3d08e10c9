// The console's model of the servers it manages (RServerList): owns the server
// collection, adds servers by name, passes the collection's notifications on to
// the windows that show servers, and turns the server dictionary's busy and error
// notifications into the wait cursor and the RPC error message.
//
// What a caller may rely on: one instance at a time, reachable as theServerList
// while it lives. It notifies its observers with kNoteListServerAdded (data: the
// collection) after an add, kNoteListEntryChanged (data: the collection) when a
// listed server's element changed, and passes on every other code of the
// collection but kNoteListSelection. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/core/model/subject.h"
#include "console/core/sessions/screen_ports.h"
#include "console/monitor/server_collection.h"

namespace vmr::console {

class RServerList : public RSubject, public RObserver {
 public:
  explicit RServerList(WaitCursorPort* cursor = nullptr);
  ~RServerList() override;

  // Adds the server `name` (transport 1 for "TCP", else 2). A server of that name
  // already listed is selected and its Storage Configuration window opened; an
  // empty name or a server that cannot be added adds nothing (why it could not be
  // reached, a console status, goes to *failure when given). True when added.
  bool AddServer(const std::string& name, const std::string& transport_word,
                 const std::string& description = {}, uint32_t* failure = nullptr);

  // Deletes the selected server from the store and the collection; its entry is
  // destroyed, which closes its windows. False when none is selected or the store
  // refused (busy).
  bool DeleteSelected();

  RServerCollection& Collection() { return *collection_; }
  const RElementKey* GetCurrentSystemKey() const;
  RServerEntry* GetCurrentSystemEntry() const { return collection_->GetSelected(); }

  // Posts the RPC error message (system number, the server's last status).
  std::function<void(int32_t system, uint32_t status)> post_rpc_error;
  // Opens or activates the current server's Storage Configuration window.
  std::function<void()> open_configuration;

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  std::unique_ptr<RServerCollection> collection_;
  WaitCursorCount cursor_;
  bool attached_ = false;
};

extern RServerList* theServerList;

}  // namespace vmr::console
