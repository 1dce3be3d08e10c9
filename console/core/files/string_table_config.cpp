// The storage-configuration window's block of the string table. Ids from 61700 on
// are this console's own texts, for refusals the window adds.
#include <algorithm>
#include <iterator>

#include "console/core/files/string_table.h"

namespace vmr::console {

namespace {

// Pairs one resource id with its text; the table is constexpr, so each text views a string literal
// that lives for the whole run, and ConfigString can hand out views without copying.
struct ConfigEntry {
  uint32_t id;
  // Several texts repeat under different ids (such as "&Information..." and "&Blink"); each id is
  // looked up on its own, so changing one entry leaves the others as they are.
  std::string_view text;
};

// Sorted by id.
constexpr ConfigEntry kConfigStrings[] = {
    {521, "Spare Pool"},
    {576, "Logical Resources"},
    {577, "Physical Resources"},
    {578, "Graphical View"},
    {617, "Detailed View"},
    {639, "Currently blinking.  Select OK to stop blinking."},
    {645, "You must select a Drive for this operation"},
    {646, "You must select an Array for this operation"},
    {647, "You cannot create a Dedicated spare with less capacity\n\n than the Array member size."},
    {648, "The command was not issued because there has been a configuration change.\nRetrieving new configuration."},
    {1140, "&Information..."},
    {1142, "&Enclosure"},
    {57645, "&Blink"},
    {61216, "RAID 0"},
    {61217, "RAID 1"},
    {61218, "RAID 3"},
    {61219, "RAID 4"},
    {61220, "RAID 5"},
    {61221, "RAID 0/1"},
    {61222, "Channel, SCSI Id"},
    {61223, "Capacity"},
    {61224, "Manufacturer"},
    {61225, "even"},
    {61226, "WARNING!  The allowable number of dedicated spares has been exceeded!  Please reduce the number of dedicated spares."},
    {61227, "%i MB"},
    {61228, "%i KB"},
    {61229, "Select dedicated spares (up to %d):"},
    {61230, "Create Array"},
    {61232, "Array Name Required"},
    {61236, "Channel %s, SCSI ID %d"},
    {61241, "Status"},
    {61242, "Capacity"},
    {61243, "Type"},
    {61249, "RAID 0"},
    {61250, "RAID 1"},
    {61251, "RAID 3"},
    {61252, "RAID 4"},
    {61253, "RAID 5"},
    {61254, "RAID 0/1"},
    {61270, "Name"},
    {61282, "Manufacturer"},
    {61283, "SCSI ID"},
    {61284, "Order"},
    {61286, "Are you sure you want to change the array name?"},
    {61288, "Array name duplicate"},
    {61289, "The array name may have no more than %d characters"},
    {61290, "Model"},
    {61291, "Utilization"},
    {61292, "Resource"},
    {61304, "Volume set"},
    {61357, "Are you sure you want to force a spare?"},
    {61366, "The configuration has changed, and the operation may not proceed.  Please try again."},
    {61367, "Are you sure you want to expand the array?"},
    {61374, "Are you sure you want to create a spare?  All contents of this device will be lost."},
    {61400, "There is insufficient cache available (minimum is %d cache blocks).  Please exit this dialog and free some cache from other arrays."},
    {61416, "Member selections must support a RAID type."},
    {61436, "Array"},
    {61437, "Spare"},
    {61438, "Adapter"},
    {61439, "Channel"},
    {61440, "Device"},
    {61441, "Create &Array..."},
    {61442, "Create &Spare..."},
    {61443, "&Rescan"},
    {61444, "&Stop blinking lights"},
    {61445, "&Information..."},
    {61446, "&Check Partition"},
    {61447, "Initiali&ze..."},
    {61448, "&Verify"},
    {61449, "&Reconstruct"},
    {61450, "&Force a Spare"},
    {61451, "&Expand/Migrate"},
    {61452, "&Optimize Performance"},
    {61453, "&Monitor Performance"},
    {61454, "Make first &Virtual Device"},
    {61455, "Re&name..."},
    {61456, "&Pause I/O"},
    {61458, "Re&activate"},
    {61459, "&Delete"},
    {61460, "&Information..."},
    {61461, "&Blink"},
    {61462, "&Test All Spares..."},
    {61463, "&Delete"},
    {61464, "&Information..."},
    {61465, "&Monitor Performance"},
    {61466, "&Caching..."},
    {61467, "&Battery Management"},
    {61468, "&Information..."},
    {61469, "&Monitor Performance"},
    {61470, "&Information..."},
    {61471, "&Check Partition"},
    {61472, "&Blink"},
    {61473, "&Pause I/O"},
    {61474, "&Down a Drive"},
    {61475, "&Monitor Performance"},
    {61476, "Create D&edicated Spare..."},
    {61483, "No drives are available for creating arrays."},
    {61484, "Duplicate array name.  Please enter a different name."},
    {61485, "There is no available target RAID level for the selected number of drives."},
    {61487, "Change &LUN..."},
    {61575, "Create Dedicated Spare"},
    {61576, "cache blocks (%i available)"},
    {61577, "Assigned cache must be between %i and %i cache blocks."},
    {61579, "Member Size"},
    {61580, "Dedicated Count"},
    {61581, "Pool Count"},
    {61583, "15"},
    {61584, "10"},
    {61598, "Array Status: "},
    {kCfgMembersChanged,
     "The drives chosen for this operation are no longer free.  The choices have been refreshed; please check them and try again."},
    {kCfgTooManyElements, "Too many drives are chosen: members and spares may number at most %d."},
};

// The check runs at compile time: ConfigString's binary search needs ascending ids, so an entry
// put in the wrong place stops the build instead of making lookups miss. The comparison is strict,
// so two equal ids side by side would pass, and the lookup would then answer the first of them.
static_assert(std::is_sorted(std::begin(kConfigStrings), std::end(kConfigStrings),
                             [](const ConfigEntry& a, const ConfigEntry& b) { return a.id < b.id; }));

}  // namespace

// Binary search over kConfigStrings. Example: 61229 finds "Select dedicated spares (up to %d):";
// 61231 makes lower_bound stop at 61232, whose id differs, so the answer is empty; any id above
// the last entry ends at the end of the table and is empty too.
std::string_view ConfigString(uint32_t id) {
  // The lambda compares an entry with a bare id, so the search needs no ConfigEntry built from the
  // key.
  auto it = std::lower_bound(std::begin(kConfigStrings), std::end(kConfigStrings), id,
                             [](const ConfigEntry& e, uint32_t v) { return e.id < v; });
  // Both tests are needed: the end test comes first so the end is never dereferenced, and the id
  // test follows because lower_bound gives the first entry that is not less than id, not
  // necessarily an equal one.
  return it != std::end(kConfigStrings) && it->id == id ? it->text : std::string_view();
}

}  // namespace vmr::console
