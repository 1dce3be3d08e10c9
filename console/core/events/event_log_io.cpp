// REventLog's export and its historic batches: the two operations of a log that
// reach outside the console's memory (a file, a server's stored log).
#include <cstring>

#include "api/service_records.h"
#include "console/core/events/event_log.h"
#include "console/core/files/message_catalog.h"
#include "console/core/files/string_table.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"

namespace vmr::console {

namespace {

// Export field widths; each field holds its width less one and a blank.
constexpr size_t kExportWidths[] = {11, 9, 16, 10, 100, 2};

// Each field comes out exactly `width` characters long: the text is cut or padded with blanks to
// width - 1, then one blank follows. For example, "Warning" in width 10 becomes "Warning" plus
// three blanks.
void AppendField(std::string& line, const std::string& text, size_t width) {
  std::string field = text.substr(0, width - 1);
  field.resize(width - 1, ' ');
  line += field;
  line += ' ';
}

}  // namespace

std::string REventLog::ExportLine(const REvent& entry) {
  std::string line;
  const std::string fields[] = {entry.date_text, entry.time_text, entry.server,
                                SeverityCaption(entry.severity), entry.text, std::string()};
  // The widths add up to 148, so every line is 150 bytes with CR LF; the last, empty field gives
  // two blanks.
  for (size_t i = 0; i < std::size(kExportWidths); ++i) AppendField(line, fields[i], kExportWidths[i]);
  line += "\r\n";
  return line;
}

// Only IsFilteredOut decides which entries are exported, in the list's order; a null list writes
// an empty file.
bool REventLog::SaveAs(const std::string& path) {
  std::string contents;
  if (list_) {
    for (const auto& entry : *list_) {
      if (!IsFilteredOut(*entry)) contents += ExportLine(*entry);
    }
  }
  return platform::WriteFileAtomically(path, contents, 0644);
}

int REventLog::FetchHistoric(REventSequence& list,
                             const std::function<void(const REvent&)>& on_passing) {
  // Returning here leaves records_on_server_ unchanged.
  if (!theDataStore) return 0;
  RSystemElement* server = theDataStore->Systems()->FindByName(server_filter_);
  if (!server) return 0;
  const RElementKey key = server->Key();
  if (!theDataStore->SubmitCommand(key, CMD_OPEN_SESSION, nullptr, 0)) return 0;

  int added = 0;
  while (records_on_server_ > 0 && added < kHistoricBatch) {
    // The counter drops before the read, so a record whose command fails is skipped, not tried
    // again.
    const uint32_t index = --records_on_server_;
    uint8_t entry[api::log_entry::kSize] = {};
    LogWalkRequest request{api::kLogByIndex, index, entry};
    if (!theDataStore->SubmitCommand(key, CMD_GET_NEXT_SERVER_LOG_ENTRY, request)) continue;

    auto event = std::make_unique<REvent>();
    const uint8_t severity_byte = entry[api::log_entry::kSeverity];
    // A severity byte outside 1..3 is shown as a critical entry with the bad-entry text.
    if (severity_byte == 0 || severity_byte > 3) {
      event->severity = SeverityCodeOf(1);
      event->text = std::string(ConsoleString(kStrBadLogEntry));
    } else {
      event->severity = SeverityCodeOf(severity_byte);
      event->text = MessageCatalogs().FormatMessage(entry + api::log_entry::kMessageFile);
    }
    event->SetTime(LocalTimeOf(platform::LoadU32(entry + api::log_entry::kTime)));
    event->number = platform::LoadU32(entry + api::log_entry::kRecordNumber) - 1;
    event->read = 1;  // a stored record was never counted unread
    // The server may have gone from the dictionary during the command's loop.
    if (RSystemElement* s = theDataStore->Systems()->FindServer(key)) {
      event->server = s->Name();
      event->description = s->Description();
    } else {
      event->server = server_filter_;
    }
    // Records are read from the highest remaining index down, each going in front of the ones read
    // before it.
    list.push_front(std::move(event));
    const REvent& added_entry = *list.front();
    // An entry that fails the filter stays in the list but does not count towards the batch, so a
    // narrow filter can read far more than kHistoricBatch records.
    if (!IsFilteredOut(added_entry)) {
      ++added;
      if (on_passing) on_passing(added_entry);
    }
  }
  // Every path past the session's opening ends here, including the one that added nothing.
  theDataStore->SubmitCommand(key, CMD_RELEASE_SESSION, nullptr, 0);
  return added;
}

}  // namespace vmr::console
