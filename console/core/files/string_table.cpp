#include "console/core/files/string_table.h"

#include "console/core/files/sheet_strings.h"

#include <algorithm>
#include <iterator>

namespace vmr::console {

namespace {

struct Entry {
  uint32_t id;
  std::string_view text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {kStrSparePool, "Spare Pool"},
    {kStrDescriptionNotAvailable, "Description Not Available"},
    {kStrMessageFileNotAvailable, "Message File is not available."},
    {kStrSeverityInfo, "Info"},
    {kStrSeverityRecovery, "Recovery"},
    {kStrSeverityWarning, "Warning"},
    {kStrSeverityCritical, "Critical"},
    {kStrConfigChangedRetrieving,
     "The command was not issued because there has been a configuration change.\n"
     "Retrieving new configuration."},
    {kStrMailEventDescription, "EVENT DESCRIPTION: "},
    {kStrMailServerName, "SERVER NAME:"},
    {kStrCriticalEventTitle, "Critical Event Received -  "},
    {kStrDriveLocation, "Channel %s, SCSI ID %d"},
    {kStrCriticalEventSystem, "System: "},
    {kStrCriticalEventContact, "Please contact your system administrator."},
    {kStrEventLogUpdated, "The event log has been updated.\r\n %d unread event(s)."},
    {kStrServerResponding, "Server '%s' is now responding."},
    {kStrServerNotResponding, "Server '%s' is no longer responding."},
    {kStrConfigChangedTryAgain,
     "The configuration has changed, and the operation may not proceed.  Please try again."},
    {kStrCriticalArraysDetected, "One or more critical arrays have been detected."},
};

static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

}  // namespace

std::string_view ConsoleString(uint32_t id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const Entry& e, uint32_t v) { return e.id < v; });
  if (it != std::end(kStrings) && it->id == id) return it->text;
  if (std::string_view text = ConfigString(id); !text.empty()) return text;
  return SheetString(id);
}

}  // namespace vmr::console
