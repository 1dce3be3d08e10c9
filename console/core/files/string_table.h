// The console's string table: user-visible texts by their resource id, as the views
// and the model show them. The model reaches its texts only through ConsoleString, so
// that every text has one place.
//
// What a caller may rely on: ConsoleString never fails; an id that neither the table
// nor a block such as sheet_strings.h holds answers an empty text. Texts are returned
// as stored (printf formats such as %s and %d are left for the caller to fill).
#pragma once

#include <cstdint>
#include <string_view>

namespace vmr::console {

enum ConsoleStringId : uint32_t {
  kStrSparePool = 521,
  kStrDescriptionNotAvailable = 627,
  kStrMessageFileNotAvailable = 629,
  kStrSeverityInfo = 634,
  kStrSeverityRecovery = 635,
  kStrSeverityWarning = 636,
  kStrSeverityCritical = 637,
  kStrConfigChangedRetrieving = 648,
  kStrMailEventDescription = 1196,
  kStrMailServerName = 1197,
  kStrCriticalEventTitle = 1216,
  kStrDriveLocation = 61236,
  kStrCriticalEventSystem = 61266,
  kStrCriticalEventContact = 61267,
  kStrEventLogUpdated = 61272,
  kStrServerResponding = 61298,
  kStrServerNotResponding = 61299,
  kStrConfigChangedTryAgain = 61366,
  kStrCriticalArraysDetected = 61586,
};

std::string_view ConsoleString(uint32_t id);

}  // namespace vmr::console
