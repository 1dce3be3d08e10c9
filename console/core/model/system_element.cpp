/*
 * Implements a server element's lifetime, copying, persistence, event reactions and unread-alert
 * bookkeeping. The destructor logs out and closes a held session unless the store's API runs
 * local-only. CopyFrom copies data fields but leaves the session, handle and use count as they
 * were. OnEvent turns events into element-changed notes on the system dictionary, re-checking the
 * connection first for status 38. The unread counters drive the state: CountUnread raises it to 3
 * or 4, and CountEventRead and ClearUnreadAlerts lower the counters, let RecomputeConnectedState
 * choose 3, 4 or 2 from what remains, and then notify.
 */
#include "console/core/model/system_element.h"

#include "api/api_records.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console {

RSystemElement::RSystemElement() : RElement(kTypeSystem), last_status_(kStatusNeverCalled) {
  SetState(kServerConnected);
}

RSystemElement::~RSystemElement() {
  // Only an element holding both a session record and a handle is logged out; without a store
  // there is no API to call and nothing is done.
  if (HasSession() && theDataStore) {
    const VxmEntryPoints& api = theDataStore->Api();
    if (!api.local_only) {
      api.rmServerLogout(*session_, *handle_);
      api.rmCloseSession(*session_);
    }
  }
}

void RSystemElement::CopyFrom(const RElement& other) {
  // Copying onto itself would reassign each field from itself, so it returns at once.
  if (&other == this) return;
  RElement::CopyFrom(other);
  auto* s = dynamic_cast<const RSystemElement*>(&other);
  // A source that is not a server copies only the base part.
  if (!s) return;
  name_ = s->name_;
  description_ = s->description_;
  system_byte_ = s->system_byte_;
  unread_critical_ = s->unread_critical_;
  unread_warning_ = s->unread_warning_;
  transport_ = s->transport_;
  password_ = s->password_;
  config_stamp_ = s->config_stamp_;
  last_status_ = s->last_status_;
  newest_event_time_ = s->newest_event_time_;
  newest_event_number_ = s->newest_event_number_;
  log_identity_ = s->log_identity_;
  number_offset_ = s->number_offset_;
  number_floor_ = s->number_floor_;
  // Only these five flags are copied; the cursor, resume, quiet, checking and adding flags keep
  // the target's values.
  flags_.password_time = s->flags_.password_time;
  flags_.password_given = s->flags_.password_given;
  flags_.password_required = s->flags_.password_required;
  flags_.config_stale = s->flags_.config_stale;
  flags_.never_connected = s->flags_.never_connected;
  proxy_flag_ = s->proxy_flag_;
}

void RSystemElement::OnEvent(uint32_t code, const uint8_t* event) {
  RSystemDictionary* systems = theDataStore ? theDataStore->Systems() : nullptr;
  if (!systems) return;
  if (code != kServiceEvent) {
    systems->Notify(kNoteElementChanged, this);
    return;
  }
  if (!event) return;
  const uint16_t status = platform::LoadU16(event + api::kEvStatusCode);
  // Only service statuses 27, 29 and 36 to 42 produce a note; others are dropped silently.
  const bool notify = status == 27 || status == 29 || (status >= 36 && status <= 42);
  if (!notify) return;
  // CheckConnection works on the stored copy by key, so afterwards the server is looked up again
  // rather than using this, and no note is sent if the key no longer finds one.
  if (status == 38) {
    const RElementKey key = Key();
    CheckConnection(key);
    RSystemElement* still = systems->FindServer(key);
    if (still) systems->Notify(kNoteElementChanged, still);
    return;
  }
  systems->Notify(kNoteElementChanged, this);
}

void RSystemElement::SaveGuts(persist::RecordFile& f) const {
  SaveBase(f);
  f.WriteBytes(Record().data(), Record().size());
  f.WriteString(name_);
  f.WriteString(description_);
  // The remembered password is never written: a restored server's password has
  // expired anyway and is asked for again before its first privileged command.
  f.WriteString("");
  f.Write(transport_);
  f.Write(proxy_flag_);
}

bool RSystemElement::RestoreGuts(persist::RecordFile& f) {
  // A failed read, including a string refused under the 4096 limit each ReadString is given, fails
  // the restore before this element's own fields are touched.
  if (!RestoreBase(f)) return false;
  ComponentImage image;
  std::string name, description, password;
  uint16_t transport, proxy;
  if (!f.ReadBytes(image.data(), image.size()) || !f.ReadString(name, 4096) ||
      !f.ReadString(description, 4096) || !f.ReadString(password, 4096) || !f.Read(transport) ||
      !f.Read(proxy)) {
    return false;
  }
  SetRecord(image.data(), image.size());
  name_ = std::move(name);
  description_ = std::move(description);
  password_ = std::move(password);
  transport_ = transport;
  proxy_flag_ = proxy;
  // Whatever was saved, a restored server starts in state 2 with an expired password, as never
  // connected, and with config stamp 0.
  SetState(kServerConnected);
  flags_.password_time = kPasswordExpired;
  flags_.never_connected = 1;
  config_stamp_ = 0;
  return true;
}

int32_t RSystemElement::SessionState() const {
  int32_t s = State();
  // For example, state 3 answers 2, while state 5 (locked) stays 5.
  return (s == kServerUnreadCritical || s == kServerUnreadWarning) ? kServerConnected : s;
}

void RSystemElement::NotifyChanged() {
  if (theDataStore && theDataStore->Systems()) {
    theDataStore->Systems()->Notify(kNoteElementChanged, this);
  }
}

void RSystemElement::RecomputeConnectedState() {
  // A server that is not responding or locked keeps its state; only a connected one takes an
  // unread state.
  if (SessionState() != kServerConnected) return;
  // Critical outranks warning: 1 critical and 3 warnings give state 3.
  if (unread_critical_ > 0) {
    SetState(kServerUnreadCritical);
  } else if (unread_warning_ > 0) {
    SetState(kServerUnreadWarning);
  } else {
    SetState(kServerConnected);
  }
}

void RSystemElement::CountUnread(uint8_t severity) {
  if (severity == api::kSevCritical) {
    ++unread_critical_;
    // A critical alert sets state 3 from any state, while a warning only turns a plain 2 into 4,
    // so it never hides state 3.
    SetState(kServerUnreadCritical);
  } else if (severity == api::kSevWarning) {
    ++unread_warning_;
    if (State() == kServerConnected) SetState(kServerUnreadWarning);
  } else {
    // Other severities change nothing and send no note.
    return;
  }
  NotifyChanged();
}

void RSystemElement::CountEventRead(int kind) {
  if (kind == kUnreadCritical) {
    // The counters never go below zero: reading an alert when none is counted still recomputes and
    // notifies.
    if (unread_critical_ > 0) --unread_critical_;
  } else if (kind == kUnreadWarning) {
    if (unread_warning_ > 0) --unread_warning_;
  } else {
    return;
  }
  RecomputeConnectedState();
  NotifyChanged();
}

void RSystemElement::ClearUnreadAlerts() {
  unread_critical_ = 0;
  unread_warning_ = 0;
  RecomputeConnectedState();
  NotifyChanged();
}

}  // namespace vmr::console
