/*
 * Keeps the console's event list, newest entry first, fed by the event dictionary's new-event
 * notices and by entries the console adds itself, and raises the alerts each entry calls for.
 * AddEvent is the single way in: it tells observers, trims the list to kMaxEventEntries, then
 * either marks a filtered-out entry read or counts it unread and alerts. Unread entries are
 * counted twice, in unread_ for the list and per server in the data store. Critical windows wait
 * in a queue and open one at a time, outside timer passes.
 */
#include "console/core/events/event_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>

#include "console/core/events/event_dictionary.h"
#include "console/core/events/event_element.h"
#include "console/core/files/message_catalog.h"
#include "console/core/files/string_table.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/timer_list.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

// A string-table text with its one %s or %d filled.
std::string Fill(uint32_t id, const std::string& s) {
  // Only the first %s is replaced, and a text without one comes back unchanged: a format "A %s B"
  // with "x" gives "A x B".
  const std::string format(ConsoleString(id));
  const size_t at = format.find("%s");
  return at == std::string::npos ? format : format.substr(0, at) + s + format.substr(at + 2);
}

std::string Fill(uint32_t id, uint32_t n) {
  const std::string format(ConsoleString(id));
  // The same for %d, with n written in decimal: "%d new" with 3 gives "3 new".
  const size_t at = format.find("%d");
  return at == std::string::npos ? format
                                 : format.substr(0, at) + std::to_string(n) + format.substr(at + 2);
}

}  // namespace

AlertPlan PlanAlert(uint32_t severity, uint32_t flags) {
  AlertPlan plan;
  // Only the low byte of the flags counts. Warnings and ordinary events share the kNotifyMailOther
  // switch but get different mail masks; critical events have their own switch.
  flags &= 0xFF;
  if (severity == kSeverityWarning) {
    plan.mail = (flags & kNotifyMailOther) != 0;
    plan.mail_mask = kMailMaskWarning;
  } else if (severity == kSeverityCritical) {
    plan.mail = (flags & kNotifyMailCritical) != 0;
    plan.mail_mask = kMailMaskCritical;
  } else {
    plan.mail = (flags & kNotifyMailOther) != 0;
    plan.mail_mask = kMailMaskOther;
  }
  // A critical event always gets the window and the beep, whatever the flags, and never the popup;
  // a warning with only kNotifyPopup set gets the popup alone.
  if (severity == kSeverityCritical) {
    plan.critical_window = true;
    plan.beep = true;
  } else {
    plan.beep = (flags & kNotifyBeep) != 0;
    plan.popup = (flags & kNotifyPopup) != 0;
  }
  return plan;
}

std::string MailText(const std::string& server, const std::string& text) {
  std::string body = std::string(ConsoleString(kStrMailServerName)) + "\t\t" + server + "\n" +
                     std::string(ConsoleString(kStrMailEventDescription)) + "\t" + text + "\n";
  // A NUL inside a text would end it early; the buffer is zero-filled after it.
  body = body.substr(0, std::min(body.find('\0'), kMailTextSize - 1));
  // After the cut the body has at most kMailTextSize - 1 characters, so the zero padding below
  // always leaves a terminator; slashes of either kind become '|' before the body is padded to
  // exactly kMailTextSize bytes.
  std::replace(body.begin(), body.end(), '\\', '|');
  std::replace(body.begin(), body.end(), '/', '|');
  body.resize(kMailTextSize, '\0');
  return body;
}

REventList::REventList(AlertPort* alerts, NotificationPort* mail)
    : alerts_(alerts), mail_(mail), filter_(&events_) {
  // Settings and dictionary are read only when the store exists; attached_ records a successful
  // Attach, so the destructor detaches only in that case.
  if (RDataStore* store = theDataStore) {
    flags_ = store->Settings().notification;
    filter_.SetSeverityMask(static_cast<uint16_t>(store->Settings().severity_mask));
    if (REventDictionary* events = store->Events()) attached_ = events->Attach(this);
  }
  unread_ = 0;
  Notify(kNoteEventFilter, &filter_);
  if (theTimerList) theTimerList->Add(this, kAlertTickMs, &REventList::AlertTick, true);
}

REventList::~REventList() {
  if (RDataStore* store = theDataStore) {
    if (attached_) {
      if (REventDictionary* events = store->Events()) events->Detach(this);
    }
    store->Settings().notification = flags_;
  }
  if (critical_open_ > 0 && alerts_) alerts_->CloseCriticalEventWindow();
  events_.clear();
  if (theTimerList) theTimerList->Remove(this);
}

void REventList::AlertTick(void* object, RTimerList*) {
  static_cast<REventList*>(object)->OnAlertTick();
}

void REventList::OnAlertTick() {
  // Nothing happens without a main window. While a critical window is open every tick beeps and
  // flashes; otherwise unread entries beep only with kNotifyBeep and flash only when the window is
  // minimized or kNotifyFlash is set.
  if (!alerts_ || !alerts_->MainWindowExists()) return;
  if (critical_open_ > 0 || ((flags_ & kNotifyBeep) && unread_ > 0)) alerts_->Beep();
  if (critical_open_ > 0 ||
      (unread_ > 0 && (alerts_->MainWindowMinimized() || (flags_ & kNotifyFlash)))) {
    alerts_->FlashTitleBar();
  }
}

void REventList::Update(RSubject*, uint32_t code, void* data) {
  // kNoteFlashOnce only flashes, and only while a critical window is open.
  if (code == kNoteFlashOnce) {
    if (critical_open_ > 0 && alerts_) alerts_->FlashTitleBar();
    return;
  }
  if (code != kNoteNewEvent || !data) return;
  auto* event = static_cast<RElement*>(data);
  auto* e = dynamic_cast<REventElement*>(event);
  if (!e) return;
  const uint8_t* record = e->Event().data();
  const uint32_t utc = platform::LoadU32(record + api::kEvTime);
  std::string server, text;
  // The console's connection events take their text from the string table with the stored server
  // name. A service event is formatted from its record, and its server's name is looked up by key,
  // the stored name serving when no system is found.
  if (e->State() == kEventStateRestored || e->State() == kEventStateLost) {
    server = e->ServerName();
    text = Fill(e->State() == kEventStateRestored ? kStrServerResponding : kStrServerNotResponding,
                server);
  } else {
    text = MessageCatalogs().FormatEvent(e->Event());
    std::unique_ptr<RElement> found;
    if (theDataStore)
      found = theDataStore->Query(kTypeSystem, kOpFind, e->ServerKey(), 0, nullptr, 0);
    auto* s = dynamic_cast<RSystemElement*>(found.get());
    server = s ? s->Name() : e->ServerName();
  }
  AddEvent(e->Number(), server, record[api::kEvSeverity], utc, text);
}

void REventList::AddServerNotAddedEvent(const std::string& server, uint32_t status) {
  std::string text = Fill(kStrServerNotAdded, server);
  // A zero status adds no status text; entries the console adds itself go in with number 0 and the
  // current time.
  if (status != 0) text += " " + MessageCatalogs().FormatStatus(status);
  AddEvent(0, server, api::kSevWarning, static_cast<int64_t>(std::time(nullptr)), text);
}

void REventList::AddCriticalArraysEvent(const std::string& server) {
  AddEvent(0, server, api::kSevInformational, static_cast<int64_t>(std::time(nullptr)),
           std::string(ConsoleString(kStrCriticalArraysDetected)));
}

void REventList::AddEvent(uint32_t number, const std::string& server, uint8_t severity_byte,
                          int64_t utc_time, const std::string& text) {
  auto entry = std::make_unique<REvent>();
  entry->number = number;
  entry->server = server;
  if (theDataStore && theDataStore->Systems()) {
    if (RSystemElement* s = theDataStore->Systems()->FindByName(server)) {
      entry->description = s->Description();
    }
  }
  entry->severity = SeverityCodeOf(severity_byte);
  entry->SetTime(LocalTimeOf(utc_time));
  entry->text = text;
  entry->read = 0;
  // Observers hear of the entry before Trim runs, and Trim never removes the front entry, so
  // front() below is still this one.
  events_.push_front(std::move(entry));
  Notify(kNoteEventAdded, this);
  Trim();
  REvent& added = *events_.front();
  if (filter_.IsFilteredOut(added)) {
    // The newest entry is never one of the unread tail: marking it keeps what the list
    // knows of the others.
    added.read = 1;
    // The store's per-server unread counts for warnings and critical events are lowered at once;
    // unread_ was never raised for this entry, and no alert is given.
    if (theDataStore) {
      if (added.severity == kSeverityWarning)
        theDataStore->CountEventRead(added.server, kUnreadWarning);
      if (added.severity == kSeverityCritical)
        theDataStore->CountEventRead(added.server, kUnreadCritical);
    }
    return;
  }
  ++unread_;
  NewEventAlert(added);
}

size_t REventList::OldestToGo() {
  // Never the newest entry.
  const size_t candidates = events_.size() - 1;
  // unread_tail_ counts the unread entries skipped at the oldest end. Example: five entries whose
  // two oldest are unread and third is read give a tail of 2 and return index 2; with all four
  // candidates unread, the oldest, index 4, goes. Needs at least one entry.
  unread_tail_ = std::min(unread_tail_, candidates);
  while (unread_tail_ < candidates && events_[events_.size() - 1 - unread_tail_]->read == 0) ++unread_tail_;
  return unread_tail_ < candidates ? events_.size() - 1 - unread_tail_ : events_.size() - 1;
}

void REventList::Trim() {
  while (events_.size() > kMaxEventEntries) {
    const size_t gone = OldestToGo();
    // The oldest entry was one of the unread tail; a read entry lay just past it.
    if (gone == events_.size() - 1 && unread_tail_ > 0) --unread_tail_;
    // Out of the list before the observers are told: what they count of the list then
    // matches what they show. The entry itself lives until this pass is done with it.
    const std::unique_ptr<REvent> taken = std::move(events_[gone]);
    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(gone));
    const REvent& entry = *taken;
    Notify(kNoteEventRemoved, const_cast<REvent*>(&entry));
    // Removing an unread entry lowers unread_ (never below zero) and the store's per-server count
    // for its severity, keeping both in step with the list.
    if (entry.read == 0) {
      if (unread_ > 0) --unread_;
      if (theDataStore) {
        if (entry.severity == kSeverityWarning) theDataStore->CountEventRead(entry.server, kUnreadWarning);
        if (entry.severity == kSeverityCritical) theDataStore->CountEventRead(entry.server, kUnreadCritical);
      }
    }
  }
}

void REventList::NewEventAlert(const REvent& entry) {
  // Mail goes whenever the plan asks and the mail port is usable, regardless of any window.
  const AlertPlan plan = PlanAlert(entry.severity, flags_);
  const bool mail_usable = mail_ && mail_->Usable();
  if (plan.mail && mail_usable)
    mail_->QueueEvent(MailText(entry.server, entry.text), plan.mail_mask);
  if (plan.critical_window) {
    // Without an alert port a critical event opens nothing; only the critical-seen control is
    // queued.
    if (!alerts_) {
      if (mail_ && mail_->Usable()) mail_->QueueControl(kControlCriticalSeen);
      return;
    }
    alerts_->Beep();
    // At most kMaxWaitingCriticalWindows windows wait; past that the event gets the beep and any
    // mail, but no window.
    if (waiting_windows_.size() >= kMaxWaitingCriticalWindows) return;
    const std::string body = std::string(ConsoleString(kStrCriticalEventSystem)) + entry.server +
                             "\r\n\r\n" + entry.text + "\r\n" +
                             std::string(ConsoleString(kStrCriticalEventContact));
    waiting_windows_.emplace_back(std::string(ConsoleString(kStrCriticalEventTitle)) + entry.server, body);
    // Inside a pass (the poll delivering events) the window would hold the pass, and
    // with it the poll, until it is answered: it opens once the pass has ended.
    if (theTimerList && theTimerList->InPass()) {
      theTimerList->AfterPass(this, &REventList::OpenWaitingWindowsLater);
    } else {
      OpenWaitingWindows();
    }
    return;
  }
  if (!alerts_) return;
  if (plan.beep) alerts_->Beep();
  if (plan.popup) alerts_->ShowMessage(Fill(kStrEventLogUpdated, unread_));
}

void REventList::OpenWaitingWindowsLater(void* object, RTimerList*) {
  static_cast<REventList*>(object)->OpenWaitingWindows();
}

void REventList::OpenWaitingWindows() {
  // One window at a time: a call made while one runs returns at once, and the running loop takes
  // the new window up, since it goes on until the queue is empty.
  if (critical_open_ > 0 || !alerts_) return;
  const std::weak_ptr<bool> alive = alive_;
  while (!waiting_windows_.empty()) {
    const auto [title, body] = std::move(waiting_windows_.front());
    waiting_windows_.pop_front();
    ++critical_open_;
    alerts_->RunCriticalEventWindow(title, body);
    // The weak pointer expires once alive_ is released, as when the list is destroyed while the
    // window ran; then no member may be touched.
    if (alive.expired()) return;
    --critical_open_;
    if (mail_ && mail_->Usable()) mail_->QueueControl(kControlCriticalSeen);
  }
}

}  // namespace vmr::console
