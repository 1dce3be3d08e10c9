#include "arraysvc/config_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "arraysvc/config_json.h"
#include "arraysvc/server_log.h"
#include "platform/atomic_file.h"
#include "platform/machine_root.h"
#include "platform/root_file.h"

namespace vmr::arraysvc {

namespace {

using nlohmann::json;

// As large as a configuration may be: a journal is emptied every second or so.
constexpr size_t kJournalMax = 16 << 20;

// Applies one line of the journal; false when it is not one.
bool FoldLine(const std::string& line, Model* model) {
  json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("next_event") ||
      !j["next_event"].is_number_unsigned())
    return false;
  std::optional<LogRecord> record;
  if (j.contains("record")) {
    record = LogRecordFromJson(j["record"], nullptr);
    if (!record) return false;
  }
  model->next_event = std::max(model->next_event, j["next_event"].get<uint32_t>());
  if (record && record->seq >= model->next_log_seq) {
    model->next_log_seq = record->seq + 1;
    model->server_log.push_back(std::move(*record));
    if (model->server_log.size() > kServerLogMax)
      model->server_log.erase(model->server_log.begin(),
                              model->server_log.end() - static_cast<long>(kServerLogMax));
  }
  return true;
}

}  // namespace

std::filesystem::path JournalPath(const std::filesystem::path& config) {
  return std::filesystem::path(config.string() + ".journal");
}

JournalPosition JournalPosition::Of(const Model& model, uint32_t next_event) {
  return {model.next_log_seq, model.server_log.size(), next_event};
}

std::optional<std::string> JournalLines(const JournalPosition& from, const Model& model,
                                        uint32_t next_event) {
  const auto& log = model.server_log;
  const auto first_new = std::find_if(log.begin(), log.end(), [&](const LogRecord& r) {
    return r.seq >= from.next_log_seq;
  });
  const auto added = static_cast<size_t>(log.end() - first_new);
  if (std::any_of(first_new, log.end(), [&](const LogRecord& r) { return r.seq < from.next_log_seq; }))
    return std::nullopt;
  // Of the records held before, only the oldest beyond the bound may have gone.
  const size_t kept = static_cast<size_t>(first_new - log.begin());
  const size_t room = added >= kServerLogMax ? 0 : kServerLogMax - added;
  if (kept != std::min(from.log_size, room)) return std::nullopt;
  std::string lines;
  for (auto r = first_new; r != log.end(); ++r)
    lines += json{{"record", LogRecordToJson(*r)}, {"next_event", next_event}}.dump() + "\n";
  if (added == 0 && next_event != from.next_event)
    lines += json{{"next_event", next_event}}.dump() + "\n";
  return lines;
}

bool AppendJournal(const std::filesystem::path& journal, const std::string& lines) {
  if (lines.empty()) return true;
  const int fd = platform::OpenInPlace(journal, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return false;
  // A stranger's file may be rewritten by its owner in place: nothing goes into it. The
  // file checked is the one opened: the name may lead elsewhere a moment later.
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && platform::UntrustedFileReason(journal, st).empty();
  for (size_t done = 0; ok && done < lines.size();) {
    const ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

bool RemoveJournal(const std::filesystem::path& journal) {
  return ::unlink(journal.c_str()) == 0 || errno == ENOENT;
}

bool FoldJournal(const std::filesystem::path& journal, Model* model, std::string* note) {
  note->clear();
  // Kept aside, so that the name is free for a sound journal; false when it stays.
  auto set_aside = [&] {
    if (platform::KeepDamagedAside(journal)) return true;
    *note += " (and it cannot be moved aside: it stays, and every change goes to the whole file)";
    return false;
  };
  if (std::string why = platform::UntrustedFileReason(journal); !why.empty()) {
    *note = "will not take in " + journal.string() + ": " + why;
    return set_aside();
  }
  std::string text;
  if (const int e = platform::ReadWholeFileNotLink(journal, kJournalMax, &text); e != 0) {
    if (e == ENOENT) return true;
    *note = "cannot read " + journal.string() + ": " +
            (e == ELOOP    ? "it is a symbolic link, not a journal; it is not taken in"
             : e == EINVAL ? "it is not a regular file; it is not taken in"
                           : std::strerror(e));
    return set_aside();
  }
  std::istringstream in(text);
  std::string line;
  size_t at = 0;
  while (std::getline(in, line)) {
    at += line.size() + 1;
    const bool finished = at <= text.size();  // a line break ends it
    if (FoldLine(line, model)) continue;
    if (!finished) return true;  // the append a crash cut short
    *note = journal.string() + " is damaged; what came before the damage was taken in";
    return set_aside();
  }
  return true;
}

}  // namespace vmr::arraysvc
