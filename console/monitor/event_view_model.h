// An event list without a screen: the rows a current or historic event view shows
// (the entries that pass its own filter), their columns and pictures, sorting,
// marking as read, the unread bookkeeping, the counts of its window's status bar and
// the export.
//
// What a caller may rely on: rows point into the list the view reads (the
// event-list model's for the current log, the historic log's own list), which
// outlives the view. The hooks are called around every change of the rows, so a
// Qt item model can follow row by row; a new event is one row inserted at the top.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "console/core/events/event_list.h"
#include "console/core/events/event_log.h"
#include "console/core/model/subject.h"

namespace vmr::console {

inline constexpr int kEventColumns = 5;
// Widths of the first four columns; the description takes the rest.
inline constexpr int kEventColumnWidths[kEventColumns] = {80, 80, 110, 70, -1};

// Small severity pictures and read marks.
inline constexpr int kPictureEventInfo = 417;
inline constexpr int kPictureEventWarning = 453;
inline constexpr int kPictureEventOther = 420;
inline constexpr int kMarkRead = 1;
inline constexpr int kMarkUnread = 2;
int SeverityPictureOf(uint32_t severity);

class EventViewModel : public RObserver {
 public:
  // A view over `model`'s list (the current log, kind 1) or over `own_list` (a
  // historic log, kind 2, whose server filter names its server). `model` is
  // observed for new events and filter changes and may be null in a historic view.
  EventViewModel(REventList* model, const REventSequence* own_list, int32_t kind);
  ~EventViewModel() override;

  static std::string ColumnTitle(int column);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const REvent* Row(int row) const {
    return row >= 0 && row < RowCount() ? rows_[row] : nullptr;
  }
  std::string Text(int row, int column) const;
  // The text of `column` for an entry, as its row shows it.
  static std::string EventText(const REvent& entry, int column);
  // The row that shows `entry`, or -1.
  int RowOf(const REvent* entry) const;
  int SeverityPicture(int row) const;
  // The read mark of a row: a historic log shows every row as read.
  int Mark(int row) const;

  REventLog& Log() { return log_; }
  const REventLog& Log() const { return log_; }
  int32_t Kind() const { return log_.Kind(); }

  // Lists every passing entry of the list again, newest first.
  void Refill();
  // Takes a new severity mask and lists again.
  void SetSeverityMask(uint16_t mask);
  // Appends an entry of the list that passes (a historic batch).
  void AppendRow(const REvent& entry);
  // Inserts an entry at the top when it passes.
  void InsertTop(const REvent& entry);
  void ClearRows();
  // Takes out the row of `entry`, which is about to leave the list.
  void RemoveRow(const REvent& entry);

  // Sorts by `column` in its present direction, then flips that direction.
  void SortBy(int column);
  bool Ascending(int column) const { return ascending_[column]; }

  int SelectedRow() const { return selected_; }
  void Select(int row) { selected_ = row >= 0 && row < RowCount() ? row : -1; }

  // Marks a row read; an unread entry lowers its server's unread counter and the
  // model's unread count.
  void MarkRead(int row);
  // Every row read, the model's unread count 0, every server's unread alerts off.
  void MarkAllRead();
  // Every unread entry of the server `name` read.
  void MarkSystemRead(const std::string& name);

  // Enabled commands of the view: Detail needs a selected row.
  bool Enabled(uint32_t command) const;

  // Status-bar counts: total (entries held plus records still on the server) and
  // displayed (rows).
  int Total() const;
  int Displayed() const { return RowCount(); }

  std::function<void(int first, int last)> before_insert;
  std::function<void()> after_insert;
  // Around a row taken out (its entry left the list); without them a reset.
  std::function<void(int first, int last)> before_remove;
  std::function<void()> after_remove;
  std::function<void()> before_reset;
  std::function<void()> after_reset;
  std::function<void(int row)> row_changed;
  std::function<void(int total, int displayed)> counts_changed;

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  void Reset(const std::function<void()>& change);
  void Counts() {
    if (counts_changed) counts_changed(Total(), Displayed());
  }
  void LowerUnread();
  // The row of `entry`, looked for from both ends at once: an entry that leaves the
  // list is the oldest or an old one, the last row or near it in the list's order and
  // the first in the reverse.
  int RowFromEitherEnd(const REvent* entry) const;

  REventList* model_;
  REventLog log_;
  std::deque<const REvent*> rows_;
  std::array<bool, kEventColumns> ascending_{true, true, true, true, true};
  int selected_ = -1;
};

}  // namespace vmr::console
