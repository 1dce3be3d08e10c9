/*
 * Holds the texts of the four message catalogues as constant tables and serves them in two ways:
 * MessageText looks a message up by the catalogue name events use and its number, and
 * InstallCatalogues writes each table out as a text file. kCatalogues ties each table to both its
 * event name and its installed file name, the latter taken from api::kCatalogueFiles by position.
 * Both functions walk the tables linearly; nothing is built or cached at run time.
 */
#include "arraysvc/catalogue.h"

#include <string>
#include <system_error>

#include "platform/atomic_file.h"

namespace vmr::arraysvc {

namespace {

// One message: its number within its catalogue and its text with %n argument slots.
struct Entry {
  uint32_t number;
  std::string_view text;
};

// Texts of "vxmgr.msg". Arguments: %1, %2, ... as the events of arraysvc fill them.
constexpr Entry kVxmgr[] = {
    {1, "Test event: category %1, status %2."},
    {6, "Array '%1' was renamed to '%2'."},
    {7, "The configuration of server %1 has changed."},
    {12, "The drive at channel %1, SCSI ID %2 has failed."},
    {14, "Array '%1' is offline: a member drive failed."},
    {16, "The reconstruction of array '%1' was aborted."},
    {17, "The initialization of array '%1' was aborted."},
    {18, "The reconstruction of array '%1' has started."},
    {19, "The reconstruction of array '%1' has completed."},
    {20, "The reconstruction of array '%1' has failed."},
    {21, "The verification of array '%1' has started."},
    {22, "The verification of array '%1' has completed."},
    {23, "The verification of array '%1' has failed."},
    {24, "The initialization of array '%1' has completed."},
    {25, "The initialization of array '%1' has failed."},
    {27, "A dedicated spare of array '%1' was deleted."},
    {28, "A dedicated spare was added to array '%1'."},
    {29, "A spare was added to the spare pool."},
    {30, "A spare was removed from the spare pool."},
    {31, "Array '%1' was deleted."},
    {32, "The test of all spares has started."},
    {35, "Array '%1' is critical: it has lost its redundancy."},
    {36, "Array '%1' was created."},
    {37, "The %1 of '%2' is %3 percent complete."},
    {38, "The drive at channel %1, SCSI ID %2 was removed."},
    {39, "A drive was found at channel %1, SCSI ID %2."},
    {40, "A dedicated spare has replaced a failed member of array '%1'."},
    {41, "A pool spare has replaced a failed member of array '%1'."},
    {43, "The verification of array '%1' was aborted."},
    {46, "The initialization of array '%1' has started."},
    {47, "Array '%1' is online."},
    {49, "The test of all spares has completed."},
    {50, "Job %2 was created (%1)."},
    {51, "Job %1 was deleted."},
    {52, "The priority of job %1 was changed."},
    {53, "The schedule of job %1 was changed."},
    {60, "The cache mode of adapter '%1' was changed."},
    {63, "The LUN of array '%1' was changed to %2."},
    {69, "I/O on channel %1 of adapter '%2' was paused."},
    {70, "I/O on channel %1 of adapter '%2' was resumed."},
    {71, "I/O of array '%1' was paused."},
    {72, "I/O of array '%1' was resumed."},
    {73, "I/O of the drive at channel %1, SCSI ID %2 was paused."},
    {74, "I/O of the drive at channel %1, SCSI ID %2 was resumed."},
    {80, "The test of all spares was aborted."},
    {81, "The battery reconditioning of adapter '%1' was aborted."},
    {82, "A rescan of the SCSI buses has completed."},
    {89, "The spare drive at channel %1, SCSI ID %2 is not functional."},
    {104, "Enclosure '%1' is not responding."},
    {106, "Fan %1 of enclosure '%2' is operational."},
    {107, "Fan %1 of enclosure '%2' is malfunctioning."},
    {110, "Power supply %1 of enclosure '%2' is operational."},
    {112, "Power supply %1 of enclosure '%2' is malfunctioning."},
    {117, "The door of enclosure '%1' is locked."},
    {118, "The door of enclosure '%1' is unlocked."},
    {121, "Temperature sensor %1 of enclosure '%2' is out of its normal range."},
    {138, "The cache settings of array '%1' were changed."},
    {141, "Caching of array '%1' was switched off."},
    {152, "The temperatures of enclosure '%1' are back in their normal range."},
    {165, "Enclosure '%1' is responding again."},
    {166, "Array Management Event"},
    {167, "Please check the array configuration with the management console."},
};

// Texts of "zbus.msg": SCSI interface events, by status code.
constexpr Entry kZbus[] = {
    {100, "The SCSI interface driver has started."},
    {101, "The SCSI interface driver has stopped."},
    {120, "A SCSI bus reset occurred on channel %1."},
    {140, "A host adapter was found."},
    {141, "Host adapter %1 was found."},
    {142, "Host adapter %1 has failed."},
    {143, "The configuration of host adapter %1 has changed."},
    {144, "Host adapter %1 has recovered."},
    {145, "The device at channel %1, SCSI ID %2 has failed."},
    {146, "A device was found at channel %1, SCSI ID %2."},
    {147, "The device at channel %1, SCSI ID %2 has recovered."},
    {148, "The device at channel %1, SCSI ID %2 has changed."},
    {160, "The device at channel %1, SCSI ID %2 predicts a failure."},
    {161, "Failure prediction was enabled for the device at channel %1, SCSI ID %2."},
};

// Texts of "ROREVO.MSG": events of the adapter firmware.
constexpr Entry kRorevo[] = {
    {9, "The cache settings of array '%1' were changed by the adapter."},
    {10, "The cache parameters of the drive at channel %1, SCSI ID %2 changed."},
    {34, "Array '%1' is online."},
    {35, "Array '%1' is offline."},
    {68, "The battery of the adapter is good."},
    {69, "The battery of the adapter is dead."},
};

// Texts of "FMM.MSG": expansion, migration and battery events.
constexpr Entry kFmm[] = {
    {77, "The expansion of array '%1' has completed."},
    {78, "The expansion of array '%1' was aborted."},
    {79, "The expansion of array '%1' has failed."},
    {81, "The expansion of array '%1' has started."},
    {85, "The battery reconditioning of adapter '%1' has completed."},
    {86, "The battery reconditioning of adapter '%1' has started."},
};

// Binds an entry table to its two names; count is the table's length as deduced by Make.
struct Catalogue {
  std::string_view event_name;  // as events name it
  std::string_view file_name;   // as installed
  const Entry* entries;
  size_t count;
};

// Deduces N from the array reference, so count cannot disagree with the table it points to.
template <size_t N>
constexpr Catalogue Make(std::string_view event_name, std::string_view file, const Entry (&e)[N]) {
  return {event_name, file, e, N};
}

// Index i of api::kCatalogueFiles must name the file of the i-th table here; MessageText matches
// on event_name, while the install uses file_name.
const Catalogue kCatalogues[] = {
    Make(api::kMsgFileVxmgr, api::kCatalogueFiles[0], kVxmgr),
    Make(api::kMsgFileZbus, api::kCatalogueFiles[1], kZbus),
    Make(api::kMsgFileRorevo, api::kCatalogueFiles[2], kRorevo),
    Make(api::kMsgFileFmm, api::kCatalogueFiles[3], kFmm),
};

}  // namespace

// Returns the first entry with that number in a catalogue whose event name equals file exactly, so
// the match is case-sensitive; an unknown file or number yields an empty view.
std::string_view MessageText(std::string_view file, uint32_t number) {
  for (const auto& c : kCatalogues) {
    if (c.event_name != file) continue;
    for (size_t i = 0; i < c.count; ++i)
      if (c.entries[i].number == number) return c.entries[i].text;
  }
  return {};
}

bool InstallCatalogues(const std::filesystem::path& dir) {
  // The error of create_directories is kept in ec and not checked; a directory that could not be
  // made shows up as a failed write below.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Files are written one at a time in kCatalogues order, so a failure leaves the earlier ones
  // already replaced and the later ones untouched.
  for (const auto& c : kCatalogues) {
    // The whole file is built in memory first so it is handed to WriteFileAtomically in one piece.
    std::string text;
    // Each entry becomes one line "<number> <text>", e.g. "6 Array '%1' was renamed to '%2'."
    // followed by a newline, in table order.
    for (size_t i = 0; i < c.count; ++i) {
      text += std::to_string(c.entries[i].number);
      text += ' ';
      text += c.entries[i].text;
      text += '\n';
    }
    // Stops at the first failure, so that errno tells why.
    if (!platform::WriteFileAtomically(dir / c.file_name, text, 0644)) return false;
  }
  return true;
}

}  // namespace vmr::arraysvc
