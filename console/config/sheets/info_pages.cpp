/*
 * Builds the information sheets' pages as plain data. InformationPages works out which kind of
 * object it was given, asks that object to fill its information record, and only when that
 * succeeds turns the record into pages with the builders in the anonymous namespace. Each builder
 * sets the visibility of fields and groups from the record and from the option bits of the
 * object's adapter. InformationCaption picks a caption for each class. InfoSheetButtons holds the
 * enabled state and text of buttons 0 and 1, and MakeInformationSheet sets them up for a sheet
 * that only shows information.
 */
#include "console/config/sheets/info_pages.h"

#include "api/component_record.h"

#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/core/files/sheet_strings.h"
#include "console/core/files/string_table.h"

namespace vmr::console::config {

namespace {
// Option bits of the adapter's second flag word that the pages test.
constexpr uint32_t kOptionTargetApplication = 0x10;
constexpr uint32_t kOptionOsUsage = 0x100;
constexpr uint32_t kOptionBatteryCharge = 0x8000;
// kNoBus is the pci_bus value for which the adapter page shows the table's kStrNotAvailableBus
// text instead of a number.
constexpr uint8_t kNoBus = 255;
// The captions of the channel's and the spare's information dialogs (and of their
// single page); the enclosure sheet's caption is a string of the table.
constexpr const char* kChannelCaption = "Channel Information";
constexpr const char* kSpareCaption = "Spare Information";
// This is an id in the console's string table, read through S, unlike the two literal captions
// above.
constexpr uint32_t kStrEnclosureInfoCaption = 1167;

// fields defaults to empty for groups that are filled only with lines, such as "RAID Usage",
// "Protected Arrays" and the capabilities list.
InfoGroup Group(std::string caption, std::vector<InfoField> fields = {}) {
  InfoGroup g;
  g.caption = std::move(caption);
  g.fields = std::move(fields);
  return g;
}

// Returns a std::string, so a table text can serve as a field value and as a Format pattern
// through c_str().
std::string S(uint32_t id) { return std::string(ConsoleString(id)); }
// Widens every integer to long long for "%lld", so a uint8_t bus number and an int count print
// alike; for example, pool_spares 2 gives "2".
std::string Dec(long long v) { return Format("%lld", v); }
// A null adapter counts as having no option bit set, so a page of an object with no adapter hides
// every part that is gated by an option.
bool Option(const RUIAdapter* a, uint32_t bit) { return a && (a->GetFeatureFlags2() & bit); }

InfoPage ArrayStatus(RUIArray& a, const ArrayInformation& i) {
  InfoPage p;
  p.caption = "Status";
  const RUIAdapter* ad = a.GetAdapter();
  // The order of this list is the display order. Target Application is shown only when the adapter
  // has kOptionTargetApplication.
  p.fields = {
      {"Overall:", i.status},
      {"Utility Running:", i.utility.empty() ? S(kStrNone) : i.utility},
      {"Dedicated Spares:", Dec(i.dedicated_spares)},
      {"Pool Spares:", Dec(i.pool_spares)},
      {"Caching:", i.cache_state},
      {"Target Application:", i.setting_name, Option(ad, kOptionTargetApplication)},
      {"Creation:", i.created},
      {"Last Verify:", i.last_verify},
      {"Last Reconstruct:", i.last_reconstruct},
  };
  // The O/S Usage group is built in full every time, and visibility alone decides whether it is
  // shown.
  InfoGroup os = Group("O/S Usage", {{"O/S Visibility:", i.known_text}, {"Partitions:", i.partitions_text}});
  os.visible = Option(ad, kOptionOsUsage);
  p.groups.push_back(std::move(os));
  return p;
}

InfoPage ArrayDescription(const ArrayInformation& i) {
  InfoPage p;
  p.caption = "Description";
  p.title = Format("%s ( %s )", i.name.c_str(), i.raid_type.c_str());
  p.picture = i.picture;
  p.fields = {
      {"Capacity:", i.capacity},
      {"Virtual Device Order:", Dec(i.order)},
      {"Stripe Size:", i.stripe, !i.stripe.empty()},
      {"System:", i.server_name},
      {"Controller:", i.adapter_model},
  };
  InfoGroup members = Group("Members", {{"Count:", i.member_count}, {"Member size:", i.member_size}});
  members.lines = i.member_lines;
  p.groups.push_back(std::move(members));
  return p;
}

InfoPage DeviceStatus(RUIScsi& d, const DeviceDescription& i) {
  InfoPage p;
  p.caption = "Status";
  const RUIAdapter* ad = d.GetAdapter();
  // direct is true only when the device has an element and the 16-bit value at byte 17 of that
  // element's record is zero. A device with no element gets false, which hides both usage groups.
  const bool direct = d.Element() && RecordView(d.Element()->Record().data(),
                                                d.Element()->Record().size())
                                             .U16(17) == 0;
  p.fields = {{"Overall:", i.state}, {"SMART:", i.smart}};
  InfoGroup raid = Group("RAID Usage");
  // The RAID group also needs an adapter that reports RAID levels, so it is hidden for an adapter
  // whose GetRaidLevels returns 0.
  raid.visible = ad && ad->GetRaidLevels() != 0 && direct;
  // The usage lines, when there are any, replace the single unlabelled field. With no lines, that
  // field shows use, or the table's kStrNone text when use is empty.
  if (!i.usage_lines.empty())
    raid.lines = i.usage_lines;
  else
    raid.fields.push_back({"", i.use.empty() ? S(kStrNone) : i.use});
  p.groups.push_back(std::move(raid));
  InfoGroup os = Group("O/S Usage", {{"O/S Visibility:", i.partition_bit1_text},
                                     {"Partitions:", i.partition_bit0_text}});
  os.visible = Option(ad, kOptionOsUsage) && direct;
  p.groups.push_back(std::move(os));
  return p;
}

InfoPage DeviceDescriptionPage(const DeviceDescription& i) {
  InfoPage p;
  p.caption = "Description";
  p.title = i.type + " - " + i.location;
  p.picture = i.picture;
  p.fields = {
      {"Manufacturer:", i.vendor},
      {"Model:", i.product},
      {"Revision:", i.revision},
      {"Capacity:", i.capacity, !i.capacity.empty()},
      {"System:", i.server_name},
      {"Controller:", i.adapter_model},
  };
  return p;
}

InfoPage AdapterDescriptionPage(const RUIAdapter& a, const AdapterDescription& i) {
  InfoPage p;
  p.caption = "Description";
  // The table's title pattern receives the model text and then the two description values, in that
  // order.
  p.title = Format(S(kStrAdapterTitle).c_str(), i.model.c_str(), i.description1, i.description2);
  p.picture = i.picture;
  p.fields = {
      {"Status:", i.state},
      {"Channels:", Dec(i.channels)},
      {"Available Cache:", i.cache},
      {"", i.ident_text, !i.ident_text.empty()},
      {"System:", i.server_name},
      {"Host bus type:", i.bus},
      {a.GetRaidLevels() == 0 ? S(kStrIndexLabel) : std::string("Bus number:"),
       i.pci_bus == kNoBus ? S(kStrNotAvailableBus) : Dec(i.pci_bus)},
  };
  // The second serial line is present only when pair_serial is not empty, and the whole group is
  // hidden when there is no serial.
  InfoGroup serial =
      Group("Serial Number", {{"", i.serial}, {"", i.pair_serial, !i.pair_serial.empty()}});
  serial.visible = !i.serial.empty();
  p.groups.push_back(std::move(serial));
  return p;
}

InfoPage AdapterBattery(const RUIAdapter& a, const AdapterDescription& i) {
  InfoPage p;
  p.caption = "Battery";
  p.fields = {{"Status:", i.battery_state}, {"Voltage:", i.voltage}};
  InfoGroup charge = Group("Charge", {{"", i.percent_text}});
  // The group carries both the percent text and the bar value, and it is shown only when the
  // adapter has kOptionBatteryCharge.
  charge.progress = i.percent;
  charge.visible = Option(&a, kOptionBatteryCharge);
  p.groups.push_back(std::move(charge));
  return p;
}

InfoPage AdapterCapabilities(const RUIAdapter& a) {
  InfoPage p;
  p.caption = "Capabilities";
  InfoGroup list;
  // The adapter writes its capabilities straight into the lines of an uncaptioned group.
  a.GetCapabilities(list.lines);
  p.groups.push_back(std::move(list));
  return p;
}

InfoPage ChannelPage(const ChannelDescription& i) {
  InfoPage p;
  p.caption = kChannelCaption;
  p.title = i.name;
  p.picture = i.picture;
  p.fields = {{"Status:", i.status}, {"Channel Type:", i.bus}};
  p.groups.push_back(Group("Devices", {{"Maximum:", Dec(i.max_devices)}, {"Current:", Dec(i.devices)}}));
  // These are pushed after the Devices group is added, but fields and groups are separate lists,
  // so the field order is still Status, Channel Type, System, Controller.
  p.fields.push_back({"System:", i.server_name});
  p.fields.push_back({"Controller:", i.adapter_model});
  return p;
}

InfoPage SparePage(RUISpare& s, const SpareInformation& i) {
  InfoPage p;
  p.caption = kSpareCaption;
  // A dedicated spare's title names its array through the kStrDedicatedTo pattern, and a pool
  // spare gets the fixed kStrPoolSpareTitle.
  p.title = s.IsDedicated() ? Format(S(kStrDedicatedTo).c_str(), s.GetArrayName().c_str())
                            : S(kStrPoolSpareTitle);
  p.picture = i.picture;
  p.fields = {{"Status:", i.state}, {"Capacity:", i.capacity}, {"System:", i.server_name},
              {"Controller:", i.adapter_model}};
  InfoGroup arrays = Group("Protected Arrays");
  arrays.lines = i.servable;
  arrays.visible = !i.servable.empty();
  p.groups.push_back(std::move(arrays));
  return p;
}
}  // namespace

// Searches the page's own fields first and then each group's fields in group order, and the first
// match wins. Field("") therefore finds the first unlabelled field. The pointer refers into the
// vectors, so it holds only while they are not resized.
const InfoField* InfoPage::Field(const std::string& label) const {
  for (const InfoField& f : fields)
    if (f.label == label) return &f;
  for (const InfoGroup& g : groups)
    for (const InfoField& f : g.fields)
      if (f.label == label) return &f;
  return nullptr;
}

const InfoGroup* InfoPage::Group(const std::string& caption) const {
  for (const InfoGroup& g : groups)
    if (g.caption == caption) return &g;
  return nullptr;
}

std::vector<InfoPage> InformationPages(RUIData* o) {
  std::vector<InfoPage> pages;
  // A null object gives no pages.
  if (!o) return pages;
  // The first As<> that succeeds decides the kind, so the order of these tests matters for an
  // object that would match more than one.
  if (auto* a = o->As<RUIArray>()) {
    // The member lines come from the members' own records, read fresh for the sheet.
    for (RUIData* c : a->Children()) c->Refresh();
    ArrayInformation i;
    // When GetInformation fails, pages stays empty, even though the children were already
    // refreshed.
    if (a->GetInformation(i)) pages = {ArrayDescription(i), ArrayStatus(*a, i)};
  } else if (auto* d = o->As<RUIScsi>()) {
    DeviceDescription i;
    if (d->GetDescription(i)) pages = {DeviceDescriptionPage(i), DeviceStatus(*d, i)};
  } else if (auto* ad = o->As<RUIAdapter>()) {
    AdapterDescription i;
    if (ad->GetDescription(i)) {
      // The battery page, last, only for an adapter whose memory is battery-backed.
      pages = {AdapterDescriptionPage(*ad, i), AdapterCapabilities(*ad)};
      // The adapter is known to be non-null here, so the bit is tested directly rather than
      // through Option.
      if (ad->GetFeatureFlags2() & api::comp::kAf2BatteryBacked) pages.push_back(AdapterBattery(*ad, i));
    }
  } else if (auto* c = o->As<RUIChannel>()) {
    ChannelDescription i;
    if (c->GetDescription(i)) pages = {ChannelPage(i)};
  } else if (auto* s = o->As<RUISpare>()) {
    SpareInformation i;
    if (s->GetInformation(i)) pages = {SparePage(*s, i)};
  }
  return pages;
}

std::string InformationCaption(RUIData* o) {
  if (!o) return {};
  switch (o->Class()) {
    case UIClass::kArray: return S(kStrArrayInfoCaption);
    case UIClass::kScsi: return S(kStrDeviceInfoCaption);
    case UIClass::kAdapter: return S(kStrAdapterInfoCaption);
    case UIClass::kChannel: return kChannelCaption;
    case UIClass::kSpare: return kSpareCaption;
    case UIClass::kEncl: return S(kStrEnclosureInfoCaption);
    // kServer, and any class value the switch does not list, falls through to the empty caption.
    case UIClass::kServer: break;
  }
  return {};
}

int InfoSheetButtons::EnableButton(int button, bool enable) {
  // A button number outside 0..1 changes nothing and returns 0; for example, EnableButton(2, true)
  // returns 0.
  if (button < 0 || button > 1) return 0;
  enabled_[button] = enable;
  return 1;
}

int InfoSheetButtons::SetButtonText(int button, const std::string& text) {
  if (button < 0 || button > 1) return 0;
  text_[button] = text;
  return 1;
}

bool InfoSheetButtons::IsButtonEnabled(int button) const {
  // A button number outside the range reads as disabled rather than indexing past the arrays.
  return button >= 0 && button <= 1 && enabled_[button];
}

const std::string& InfoSheetButtons::ButtonText(int button) const {
  // The function-local static gives out-of-range callers a reference that outlives the call.
  static const std::string kNone;
  return button >= 0 && button <= 1 ? text_[button] : kNone;
}

void InfoSheetButtons::MakeInformationSheet() {
  // MakeInformationSheet turns Apply off, disables OK (button 0), and gives Cancel (button 1) the
  // table's close text, while leaving button 1 enabled.
  apply_ = false;
  EnableButton(0, false);
  SetButtonText(1, S(kStrInfoSheetClose));
}

}  // namespace vmr::console::config
