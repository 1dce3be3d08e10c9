// The console-wide list of events, newest first, that the current and historic
// event views show (REventList), and the alerts it raises: beep, flashing title bar,
// pop-up boxes, the modal critical-event window, and e-mail forwarding through the
// notification manager.
//
// What a caller may rely on: the model observes the event dictionary (every
// delivered event arrives as 0x20001 with the event element) and notifies its own
// observers with kNoteEventAdded (data: the model; the entry is its Newest()) after
// each new entry, and with kNoteEventFilter (data: its filter) when it is created. It
// owns its entries, at most kMaxEventEntries of them, so that a flood of events cannot
// grow the console without bound; an entry that goes is announced with
// kNoteEventRemoved first.
// A critical event's window is opened outside the scheduler's pass that delivered the
// event (at once when no pass is under way), so that the event poll goes on while it
// waits for its answer; the critical events that come meanwhile each get their own
// window, one after the other (at most kMaxWaitingCriticalWindows wait). The ports are
// not owned and must outlive the model. User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "console/core/events/alert_ports.h"
#include "console/core/events/event_log.h"
#include "console/core/model/subject.h"

namespace vmr::console {

class RTimerList;

inline constexpr uint32_t kNoteEventAdded = 0x8001;
// Sent before an entry leaves the list (data: the entry, valid during the call).
inline constexpr uint32_t kNoteEventRemoved = 0x8002;
// The list holds at most this many entries: beyond it the oldest read entry goes
// (the oldest entry when none is read). A server's own log keeps every event.
inline constexpr size_t kMaxEventEntries = 10000;
inline constexpr uint32_t kNoteEventFilter = 0x8004;
// Sent to the model: flash the title bar once while a critical-event window is open.
inline constexpr uint32_t kNoteFlashOnce = 0x4001;

// The notification word (only its low byte is read).
inline constexpr uint32_t kNotifyPopup = 0x01;
inline constexpr uint32_t kNotifyBeep = 0x02;
inline constexpr uint32_t kNotifyFlash = 0x04;
inline constexpr uint32_t kNotifyMailOther = 0x08;
inline constexpr uint32_t kNotifyMailCritical = 0x10;

inline constexpr int32_t kAlertTickMs = 200;
// Critical-event windows that may wait for the one open; a critical event beyond
// them gets no window of its own (its entry stays unread in the list).
inline constexpr size_t kMaxWaitingCriticalWindows = 100;

// What the new-event alert does for an event of `severity` under `flags`.
struct AlertPlan {
  bool mail = false;  // forward by e-mail (when the manager is usable)
  uint8_t mail_mask = 0;
  bool critical_window = false;
  bool beep = false;
  bool popup = false;
};
AlertPlan PlanAlert(uint32_t severity, uint32_t flags);

// The forwarded text: server name and event text, at most 511 characters in a
// zero-filled buffer of 512, slashes and backslashes replaced by vertical bars.
std::string MailText(const std::string& server, const std::string& text);

class REventList : public RObserver, public RSubject {
 public:
  // Attaches to the store's event dictionary, copies the store's notification word
  // and severity mask, and registers the 200 ms alert tick (which runs during
  // server calls as well).
  REventList(AlertPort* alerts, NotificationPort* mail);
  // Detaches, writes the notification word back into the store, closes an open
  // critical-event window and removes the tick.
  ~REventList() override;

  void Update(RSubject* subject, uint32_t code, void* data) override;

  // Adds an entry (the newest) and raises its alert unless it is filtered out.
  void AddEvent(uint32_t number, const std::string& server, uint8_t severity_byte, int64_t utc_time,
                const std::string& text);
  // The console's own event for a server with a critical array at start-up.
  void AddCriticalArraysEvent(const std::string& server);
  // The console's own event for a server handed to it (a launcher) that could not be
  // reached and was not added; `status` (a console status, 0: none known) adds the
  // catalogue's text for it.
  void AddServerNotAddedEvent(const std::string& server, uint32_t status);

  // The entries, newest first. Whoever is handed them may mark them read or unread
  // (the views do, as the administrator reads them): the list looks at its oldest
  // entries' marks again before it next lets one go.
  const REventSequence& Events() {
    unread_tail_ = 0;
    return events_;
  }
  // The entry added last (nullptr while the list is empty), for the observers told
  // of it: only reading it, they leave what the list knows of its marks as it is.
  const REvent* Newest() const { return events_.empty() ? nullptr : events_.front().get(); }
  REventLog& Filter() { return filter_; }
  uint32_t NotificationFlags() const { return flags_; }
  void SetNotificationFlags(uint32_t flags) { flags_ = flags; }
  uint32_t UnreadCount() const { return unread_; }
  // The views lower the count as they mark entries read: the list looks at its
  // oldest entries' marks again before it next lets one go.
  void SetUnreadCount(uint32_t n) {
    unread_ = n;
    unread_tail_ = 0;
  }
  bool CriticalWindowOpen() const { return critical_open_ > 0; }
  // Critical-event windows not yet opened.
  size_t WaitingCriticalWindows() const { return waiting_windows_.size(); }

  // The periodic alert.
  void OnAlertTick();

 private:
  static void AlertTick(void* object, RTimerList* scheduler);
  static void OpenWaitingWindowsLater(void* object, RTimerList* scheduler);
  // Keeps the list within kMaxEventEntries.
  void Trim();
  // The oldest entry that may go: the oldest read one, else the oldest of all.
  size_t OldestToGo();
  void NewEventAlert(const REvent& entry);
  // Opens the waiting critical-event windows, one after the other; nothing while
  // one is open (its caller goes on with the rest once it is closed).
  void OpenWaitingWindows();

  AlertPort* alerts_;
  NotificationPort* mail_;
  REventSequence events_;
  REventLog filter_;
  uint32_t flags_ = 0;
  uint32_t unread_ = 0;
  // The oldest this many entries are unread, as the list saw them since it last
  // handed out its entries or was told of marks (either starts it afresh at 0): the
  // search for the oldest read entry starts past them, so that a full list takes a
  // new event in the same time however long it is.
  size_t unread_tail_ = 0;
  int critical_open_ = 0;  // windows open
  std::deque<std::pair<std::string, std::string>> waiting_windows_;  // title, text
  // Gone when the model is: a window's loop may end the console.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool attached_ = false;
};

}  // namespace vmr::console
