#include "platform/src/window_listing.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/src/mapped_file.h"
#include "platform/src/process_identity.h"
#include "platform/src/socket_place.h"

namespace vmr::platform::detail {
namespace {

using nlohmann::json;

constexpr const char* kKind = "window";
constexpr const char* kCounterName = "handles";
constexpr size_t kHandleDigits = 16;
// An entry is a few hundred bytes; anything much larger is not one of ours.
constexpr size_t kMaxEntrySize = 8192;

std::string HandleName(WindowHandle window) {
  char buf[kHandleDigits + 1];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(window));
  return buf;
}

// "00000000000000a3" -> 0xa3; kNoWindow for any other file name.
WindowHandle HandleFromName(const std::string& name) {
  if (name.size() != kHandleDigits) return kNoWindow;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return kNoWindow;
  }
  return static_cast<WindowHandle>(std::strtoull(name.c_str(), nullptr, 16));
}

std::filesystem::path EntryPath(WindowHandle window) {
  return ObjectPath(kKind, HandleName(window));
}

std::optional<std::string> TextField(const json& doc, const char* name, size_t max) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (text.size() > max) return std::nullopt;
  return text;
}

std::optional<uint64_t> NumberField(const json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

// The entry as written, whether or not its process lives; nullopt for a missing or
// malformed file.
std::optional<WindowEntry> LoadEntry(WindowHandle window) {
  std::string text;
  if (ReadWholeFile(EntryPath(window), kMaxEntrySize, &text) != 0) return std::nullopt;
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto class_name = TextField(doc, "class", kMaxWindowClass);
  auto title = TextField(doc, "title", kMaxWindowTitle);
  auto key = TextField(doc, "key", 108);
  auto pid = NumberField(doc, "pid");
  auto start = NumberField(doc, "start");
  if (!class_name || !title || !key || !pid || !start || *pid == 0 || *pid > INT32_MAX) {
    return std::nullopt;
  }
  WindowEntry entry;
  entry.info.handle = window;
  entry.info.class_name = std::move(*class_name);
  entry.info.title = std::move(*title);
  entry.info.pid = static_cast<pid_t>(*pid);
  entry.start_ticks = *start;
  entry.key = std::move(*key);
  return entry;
}

// A live entry; a stale one (its process ended) is removed. A malformed file is
// left alone: it may be one being written by a newer build.
std::optional<WindowEntry> LiveEntry(WindowHandle window) {
  std::optional<WindowEntry> entry = LoadEntry(window);
  if (!entry) return std::nullopt;
  if (!ProcessAlive(entry->info.pid, entry->start_ticks)) {
    // Handles are never reused, so the files cannot belong to a newer window.
    ::unlink(EntryPath(window).c_str());
    RemoveSocket(WindowKey(window));
    return std::nullopt;
  }
  return entry;
}

// The highest handle an entry of the listing is named by, live or not; 0 when none.
WindowHandle HighestListedHandle() {
  WindowHandle highest = kNoWindow;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(MachineRoot() / kKind, ec), end; !ec && it != end;
       it.increment(ec)) {
    highest = std::max(highest, HandleFromName(it->path().filename().string()));
  }
  return highest;
}

}  // namespace

WindowHandle AllocateWindowHandle() {
  bool existed = false;
  // A counter cut short grows back (zeros), and is then set past the listing below.
  CreateOptions options;
  options.grow = true;
  Mapping m = CreateMapping(ObjectPath(kKind, kCounterName), sizeof(uint64_t),
                            [](uint8_t*) {}, options, &existed);
  if (!m) return kNoWindow;
  // The mapping is page-aligned, so the counter is a naturally aligned word.
  std::atomic_ref<uint64_t> counter(*reinterpret_cast<uint64_t*>(m.data));
  WindowHandle handle = counter.fetch_add(1) + 1;
  // A counter that another process cut short or wrote over would give out a handle
  // again, and its window's entry and socket would take a live window's place: the
  // counter moves past every handle the listing holds first.
  const WindowHandle highest = HighestListedHandle();
  if (handle == kNoWindow || handle <= highest) {
    uint64_t seen = counter.load();
    while ((seen <= highest || seen == UINT64_MAX) &&
           !counter.compare_exchange_weak(seen, highest)) {
    }
    handle = counter.fetch_add(1) + 1;
    ReportEvent("", EventType::kWarning,
                "the window handle counter " + ObjectPath(kKind, kCounterName).string() +
                    " was cut short or written over by another process; it now counts on "
                    "from the highest window handle in use");
  }
  Unmap(m);
  return handle;
}

std::string WindowKey(WindowHandle window) { return ObjectKey(kKind, HandleName(window)); }

bool WriteWindowEntry(const WindowEntry& entry) {
  json doc{{"class", entry.info.class_name},
           {"title", entry.info.title},
           {"pid", static_cast<uint64_t>(entry.info.pid)},
           {"start", entry.start_ticks},
           {"key", entry.key}};
  // Titles are UTF-8 text; other bytes are stored as replacement characters.
  std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // Not synced to disk: the listing describes running processes only, and after a
  // restart every entry is stale anyway.
  return WriteFileAtomically(EntryPath(entry.info.handle), text, 0644, Durability::kVolatile);
}

void RemoveWindowEntry(WindowHandle window) { ::unlink(EntryPath(window).c_str()); }

std::optional<WindowEntry> ReadWindowEntry(WindowHandle window) {
  if (window == kNoWindow) return std::nullopt;
  return LiveEntry(window);
}

std::vector<WindowEntry> ReadWindowEntries() {
  std::vector<WindowHandle> handles;
  std::error_code ec;
  const std::filesystem::path dir = MachineRoot() / kKind;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    WindowHandle h = HandleFromName(it->path().filename().string());
    if (h != kNoWindow) handles.push_back(h);
  }
  std::sort(handles.begin(), handles.end());
  std::vector<WindowEntry> entries;
  for (WindowHandle h : handles) {
    if (auto entry = LiveEntry(h)) entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace vmr::platform::detail
