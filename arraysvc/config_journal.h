// The journal beside the service's configuration file ("<config>.journal"): the
// server-log records that events added since the whole file was last written, with
// the event numbering after each, one line of JSON per record, appended as they come.
// A killed service loses none of them, while the whole file (most of it the log) is
// written at most once a second or when the configuration changes. A start folds the
// journal into the model read from the file; each write of the whole file removes it.
//
// A line that cannot be read is where a crash cut the last append when it is the
// last line, unfinished; anywhere else the journal is damaged: the lines before the
// damage are folded in and the journal is kept aside ("<journal>.bad"). The journal
// lies in a folder the machine's group may write: what lies under its name is only
// taken, and only appended to, when it is a regular file (never through a link, never
// waiting on a pipe laid there) that no stranger owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "arraysvc/model.h"

namespace vmr::arraysvc {

std::filesystem::path JournalPath(const std::filesystem::path& config);

// Where the journal left the model: the server log's next sequence and length, and
// the event numbering (the event log's next number, which a running service keeps
// outside its model).
struct JournalPosition {
  uint32_t next_log_seq = 0;
  size_t log_size = 0;
  uint32_t next_event = 0;
  static JournalPosition Of(const Model& model, uint32_t next_event);
};

// The lines that take a model from `from` to `model` and `next_event` when events are
// all that happened in between (new records at the log's end, the oldest dropped
// beyond its bound, the numbering moved on); "" when nothing did; nullopt when the
// log changed otherwise (it was cleared), which only the whole file can say.
std::optional<std::string> JournalLines(const JournalPosition& from, const Model& model,
                                        uint32_t next_event);

// Appends `lines` (never through a link, never waiting, only to a regular file no
// stranger owns); false when they cannot be written.
bool AppendJournal(const std::filesystem::path& journal, const std::string& lines);
// Removes the journal once the whole file holds what it said; false when it stays.
bool RemoveJournal(const std::filesystem::path& journal);

// Folds the journal into `model` (records it already holds are skipped). *note says
// what was wrong with the journal, "" when nothing was. A damaged or refused journal
// is kept aside; false when it could not be, and then it must stay where it is: the
// caller neither appends to it nor removes it.
bool FoldJournal(const std::filesystem::path& journal, Model* model, std::string* note);

}  // namespace vmr::arraysvc
