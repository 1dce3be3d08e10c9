/*
 * Owns the server collection, adds and deletes servers through the data store, and relays
 * notifications to observers of the list. It observes the collection and passes on everything but
 * selection changes. It also observes the store's system dictionary, turning element changes,
 * error reports and call begin/end notices into its own notifications, the RPC error callback and
 * the wait cursor.
 */
#include "console/monitor/server_list.h"

#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"

namespace vmr::console {

RServerList* theServerList = nullptr;

RServerList::RServerList(WaitCursorPort* cursor)
    : collection_(std::make_unique<RServerCollection>()), cursor_(cursor) {
  collection_->Attach(this);
  if (theDataStore) attached_ = theDataStore->Systems()->Attach(this);
  // The newest list becomes theServerList; the destructor clears it only when it still points
  // here.
  theServerList = this;
}

RServerList::~RServerList() {
  if (theServerList == this) theServerList = nullptr;
  collection_->Detach(this);
  if (attached_ && theDataStore) theDataStore->Systems()->Detach(this);
  collection_.reset();
}

const RElementKey* RServerList::GetCurrentSystemKey() const {
  RServerEntry* e = collection_->GetSelected();
  return e ? e->GetKey() : nullptr;
}

bool RServerList::AddServer(const std::string& name, const std::string& transport_word,
                            const std::string& description, uint32_t* failure) {
  if (name.empty() || !theDataStore) return false;
  if (theDataStore->Systems()->FindByName(name)) {
    collection_->SelectByName(name);
    if (open_configuration) open_configuration();
    return false;
  }
  auto entry = std::make_unique<RServerEntry>();
  RSystemElement element;
  element.SetName(name);
  element.SetDescription(description);
  element.SetTransport(transport_word == "TCP" ? kTransportTcp : 2);
  // A result of 0 means the store did not add the server. The new entry is then destroyed unused,
  // and the element's status explains why.
  if (theDataStore->Perform(kTypeSystem, kOpAddServer, &element) == 0) {
    if (failure) *failure = element.LastStatus();
    return false;
  }
  entry->SetKey(element.Key());
  collection_->Add(std::move(entry));
  // Add has already selected the entry; SelectAt also tells the main window the server's name.
  collection_->SelectAt(collection_->Count() - 1);
  Notify(kNoteListServerAdded, collection_.get());
  return true;
}

bool RServerList::DeleteSelected() {
  RServerEntry* entry = collection_->GetSelected();
  if (!entry || !entry->GetKey() || !theDataStore) return false;
  RSystemElement* stored = theDataStore->Systems()->FindServer(*entry->GetKey());
  if (!stored) return false;
  RSystemElement element;
  element.SetKey(stored->Key());
  // A fresh element carries only the stored server's key into the remove request.
  if (theDataStore->Perform(kTypeSystem, kOpRemoveServer, &element) == 0) return false;
  // The entry goes with its server: its windows close.
  collection_->RemoveAt(collection_->GetSelectedIndex());
  return true;
}

void RServerList::Update(RSubject* subject, uint32_t code, void* data) {
  if (subject == collection_.get()) {
    if (code != kNoteListSelection) Notify(code, data);
    return;
  }
  switch (code) {
    case kNoteElementChanged: {
      auto* changed = static_cast<RElement*>(data);
      if (!changed) return;
      // The selection stays where it was.
      for (int i = 0; i < collection_->Count(); ++i) {
        const RElementKey* key = collection_->GetAt(i)->GetKey();
        // One notification is sent per entry whose key equals the changed element's system key.
        if (key && *key == changed->Key().SystemKey()) Notify(kNoteListEntryChanged, collection_.get());
      }
      return;
    }
    case kNoteShowError: {
      // The dynamic_cast drops errors whose element is not a server element.
      auto* server = dynamic_cast<RSystemElement*>(static_cast<RElement*>(data));
      if (server && post_rpc_error) post_rpc_error(server->Key().System(), server->LastStatus());
      return;
    }
    case kNoteServerCallBegins:
      // Begin and End bracket each server call, and the wait cursor follows them.
      cursor_.Begin();
      return;
    case kNoteServerCallEnds:
      cursor_.End();
      return;
    default:
      return;
  }
}

}  // namespace vmr::console
