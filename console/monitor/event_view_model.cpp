/*
 * Keeps the rows an event view shows as pointers into a log's list: the current list kept in the
 * model's own order, or a historic list reversed, always leaving out entries that fail the log's
 * filter. When it observes the event list model, it follows new, removed and re-filtered events.
 * Each change of the rows is wrapped in the hook pairs: insert, remove or reset. The status-bar
 * counts are then reported. The selected row and the read marks are kept consistent with those
 * changes, and reading an event lowers the unread counts in the model and the data store.
 */
#include "console/monitor/event_view_model.h"

#include <algorithm>

#include "console/core/files/string_table.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/server_view_model.h"

namespace vmr::console {

int SeverityPictureOf(uint32_t severity) {
  // Any severity other than info or warning, critical included, gets the same other picture.
  if (severity == kSeverityInfo) return kPictureEventInfo;
  if (severity == kSeverityWarning) return kPictureEventWarning;
  return kPictureEventOther;
}

EventViewModel::EventViewModel(REventList* model, const REventSequence* own_list, int32_t kind)
    : model_(model),
      log_(own_list ? own_list : (model ? &model->Events() : nullptr),
           model ? model->Filter().SeverityMask() : kAllSeverities, kind) {
  if (model_) {
    log_.SetTextFilter(model_->Filter().TextFilter());
    // Attaching is paired with the Detach in the destructor, so the model never calls a destroyed
    // view.
    model_->Attach(this);
  }
  Refill();
}

EventViewModel::~EventViewModel() {
  if (model_) model_->Detach(this);
}

std::string EventViewModel::ColumnTitle(int column) {
  static constexpr uint32_t kTitles[kEventColumns] = {kStrColumnDate, kStrColumnTime,
                                                      kStrColumnName, kStrColumnSeverity,
                                                      kStrColumnDescription};
  return column >= 0 && column < kEventColumns ? std::string(ConsoleString(kTitles[column]))
                                               : std::string();
}

std::string EventViewModel::Text(int row, int column) const {
  const REvent* e = Row(row);
  return e ? EventText(*e, column) : std::string();
}

std::string EventViewModel::EventText(const REvent& e, int column) {
  switch (column) {
    case 0: return e.date_text;
    case 1: return e.time_text;
    case 2: return e.server;
    case 3: return SeverityCaption(e.severity);
    case 4: return e.text;
    default: return {};
  }
}

int EventViewModel::RowOf(const REvent* entry) const {
  if (!entry) return -1;
  const auto it = std::find(rows_.begin(), rows_.end(), entry);
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

int EventViewModel::RowFromEitherEnd(const REvent* entry) const {
  // Checks one row from each end on every pass until the two ends meet. With 5 rows, index 4 is
  // found on the first pass and index 2 on the third.
  for (size_t front = 0, back = rows_.size(); front < back; ++front) {
    if (rows_[front] == entry) return static_cast<int>(front);
    if (rows_[--back] == entry) return static_cast<int>(back);
  }
  return -1;
}

int EventViewModel::SeverityPicture(int row) const {
  const REvent* e = Row(row);
  return e ? SeverityPictureOf(e->severity) : kPictureEventOther;
}

int EventViewModel::Mark(int row) const {
  const REvent* e = Row(row);
  // A missing row, and every row of a historic log, reads as read.
  if (!e || Kind() == kLogKindHistoric) return kMarkRead;
  return e->read ? kMarkRead : kMarkUnread;
}

void EventViewModel::Reset(const std::function<void()>& change) {
  if (before_reset) before_reset();
  change();
  if (after_reset) after_reset();
  // Counts are reported after after_reset, so the status bar sees the changed rows.
  Counts();
}

void EventViewModel::Refill() {
  Reset([this] {
    rows_.clear();
    selected_ = -1;
    const REventSequence* list = log_.List();
    if (!list) return;
    if (Kind() == kLogKindHistoric) {
      // The historic list holds its entries in the reverse order of their display.
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (!log_.IsFilteredOut(**it)) rows_.push_back(it->get());
      }
    } else {
      for (const auto& e : *list) {
        if (!log_.IsFilteredOut(*e)) rows_.push_back(e.get());
      }
    }
    // A refilled list with rows selects its first row, and an empty one selects none.
    if (!rows_.empty()) selected_ = 0;
  });
}

void EventViewModel::SetSeverityMask(uint16_t mask) {
  log_.SetSeverityMask(mask);
  Refill();
}

void EventViewModel::AppendRow(const REvent& entry) {
  if (log_.IsFilteredOut(entry)) return;
  const int at = RowCount();
  if (before_insert) before_insert(at, at);
  rows_.push_back(&entry);
  if (selected_ < 0) selected_ = 0;
  if (after_insert) after_insert();
  Counts();
}

void EventViewModel::InsertTop(const REvent& entry) {
  if (log_.IsFilteredOut(entry)) return;
  if (before_insert) before_insert(0, 0);
  rows_.push_front(&entry);
  // Moves the selection down one place so it stays on the same entry: selected row 2 becomes 3.
  selected_ = selected_ < 0 ? 0 : selected_ + 1;
  if (after_insert) after_insert();
  Counts();
}

void EventViewModel::RemoveRow(const REvent& entry) {
  const int row = RowFromEitherEnd(&entry);
  if (row < 0) return;
  const auto take = [&] {
    rows_.erase(rows_.begin() + row);
    // The selection moves up when its row was below the removed one, or when it now lies past the
    // end. With 3 rows, selected 2 and row 2 removed, it becomes 1. Removing the only row leaves
    // -1.
    if (selected_ > row || selected_ >= RowCount()) --selected_;
    if (selected_ < 0 && !rows_.empty()) selected_ = 0;
  };
  // Only when both remove hooks are set is one row reported; otherwise the whole view is reset.
  if (before_remove && after_remove) {
    before_remove(row, row);
    take();
    after_remove();
    Counts();
  } else {
    Reset(take);
  }
}

void EventViewModel::ClearRows() {
  Reset([this] {
    rows_.clear();
    selected_ = -1;
  });
}

void EventViewModel::SortBy(int column) {
  if (column < 0 || column >= kEventColumns) return;
  const bool up = ascending_[column];
  const REvent* selected = Row(selected_);
  auto compare = [column](const REvent* a, const REvent* b) -> int {
    // The date and time columns both sort by the event time, with the event number breaking ties.
    if (column <= 1) {
      if (a->time != b->time) return a->time < b->time ? -1 : 1;
      return a->number < b->number ? -1 : a->number > b->number ? 1 : 0;
    }
    int c = 0;
    if (column == 2) c = a->server.compare(b->server);
    if (column == 3) c = SeverityCaption(a->severity).compare(SeverityCaption(b->severity));
    if (column == 4) c = a->text.compare(b->text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  };
  Reset([&] {
    // stable_sort keeps rows that compare equal in their earlier order.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const REvent* a, const REvent* b) {
      const int r = compare(a, b);
      return up ? r < 0 : r > 0;
    });
    // Finds the same entry again after sorting; with no selection selected_ stays -1.
    if (selected) {
      auto it = std::find(rows_.begin(), rows_.end(), selected);
      selected_ = static_cast<int>(it - rows_.begin());
    }
  });
  // The flip comes after the sort, so the next SortBy on this column sorts the other way.
  ascending_[column] = !up;
}

void EventViewModel::LowerUnread() {
  // The list is told even when its count is 0 already: it learns that an entry of
  // its own was marked.
  if (model_) model_->SetUnreadCount(model_->UnreadCount() > 0 ? model_->UnreadCount() - 1 : 0);
}

void EventViewModel::MarkRead(int row) {
  const REvent* e = Row(row);
  if (!e) return;
  // Only an unread entry lowers the counters; warning and critical entries also lower their
  // server's counter in the store. row_changed is called either way.
  if (!e->read) {
    if (theDataStore) {
      if (e->severity == kSeverityWarning) theDataStore->CountEventRead(e->server, kUnreadWarning);
      if (e->severity == kSeverityCritical) theDataStore->CountEventRead(e->server, kUnreadCritical);
    }
    // The rows hold const pointers, but the read mark is stored on the entry itself.
    const_cast<REvent*>(e)->read = 1;
    LowerUnread();
  }
  if (row_changed) row_changed(row);
}

void EventViewModel::MarkAllRead() {
  if (model_) model_->SetUnreadCount(0);
  if (const REventSequence* list = log_.List()) {
    // Marks every entry in the list, including those the filter hides from the rows.
    for (const auto& e : *list) e->read = 1;
  }
  if (theDataStore) theDataStore->ClearUnreadAlerts();
  // An empty reset makes the attached view redraw every row's read mark.
  Reset([] {});
}

void EventViewModel::MarkSystemRead(const std::string& name) {
  if (const REventSequence* list = log_.List()) {
    for (const auto& e : *list) {
      if (!e->read && e->server == name) {
        e->read = 1;
        // Each entry marked here lowers the model's unread count by one.
        LowerUnread();
      }
    }
  }
  if (theDataStore) theDataStore->ClearSystemUnreadAlerts(name);
  Reset([] {});
}

bool EventViewModel::Enabled(uint32_t command) const {
  switch (command) {
    case kCmdEventDetail: return Row(selected_) != nullptr;
    case kCmdEventFilter:
    case kCmdMarkAllRead:
    case kCmdEventSaveAs:
      return true;
    case kCmdClearAll: return Kind() == kLogKindHistoric;
    default: return false;
  }
}

int EventViewModel::Total() const {
  const REventSequence* list = log_.List();
  return static_cast<int>((list ? list->size() : 0) + log_.RecordsOnServer());
}

void EventViewModel::Update(RSubject*, uint32_t code, void* data) {
  // Only a current-log view reacts. For an added event the model's newest entry goes on top, and
  // if there is none only the counts are sent again. For a removed event, data is the entry that
  // is leaving.
  if (code == kNoteEventAdded && model_ && Kind() == kLogKindCurrent) {
    if (const REvent* added = model_->Newest()) InsertTop(*added);
    else Counts();
  } else if (code == kNoteEventRemoved && data && Kind() == kLogKindCurrent) {
    RemoveRow(*static_cast<const REvent*>(data));
  } else if (code == kNoteEventFilter && data && Kind() == kLogKindCurrent) {
    // Here data is the changed REventLog; its severity mask is taken and the rows are listed
    // again.
    SetSeverityMask(static_cast<REventLog*>(data)->SeverityMask());
  }
}

}  // namespace vmr::console
