/*
 * Turns a channel element's record into the channel's status, picture, display row and description
 * page, and builds its pause request. The constructor fetches the element so that sorting by
 * channel number works as soon as the channel is linked. Refresh fetches again and then derives
 * status and picture. The device and enclosure lists are filtered views of the object's children.
 */
#include "console/config/objects/ui_channel.h"

#include "api/component_record.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/core/model/element_types.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace ch = api::comp::channel;

namespace {
// A channel addresses at most this many devices (SCSI IDs are 16-bit).
constexpr uint32_t kMaxChannelDevices = 65535;
}  // namespace

// The element is fetched at once so that the channel sorts by its number when linked.
RUIChannel::RUIChannel(const RElementKey& key) : RUIData(kClass, kTypeChannel, key) {
  FetchElement();
}

void RUIChannel::FetchOnly() { FetchElement(); }

void RUIChannel::Refresh() {
  FetchElement();
  // The wide flag only picks the picture family: a paused wide channel gets kPicChannelWidePaused,
  // and a running narrow one gets kPicChannel.
  const bool wide = Record().U32(ch::kWide) != 0;
  if (IsPaused()) {
    status_ = text::kPaused;
    picture_ = wide ? kPicChannelWidePaused : kPicChannelPaused;
  } else {
    status_ = text::kActive;
    picture_ = wide ? kPicChannelWide : kPicChannel;
  }
}

bool RUIChannel::GetDisplayRow(RUIDisplayInfo& row) {
  // Without an element copy the row is left as it was and false is returned.
  if (!HasRecord()) return false;
  const RecordView r = Record();
  row = RUIDisplayInfo{};
  row.picture = picture_;
  row.list_name = Format(text::kChannelName, ChannelLetter(GetChannelNumber()).c_str());
  row.tree_label = row.list_name + text::kDash + text::kScsi;
  row.utilization = text::kScsi;
  row.status = status_;
  // Both counts are bounded against the channel limit. The devices-of-max text is written only
  // when both come back known; otherwise the column shows the Unknown text.
  const BoundedCount devices = Bound(r.U32(ch::kDeviceCount), kMaxChannelDevices);
  const BoundedCount max = Bound(r.U32(ch::kMaxDevices), kMaxChannelDevices);
  row.capacity = devices.known && max.known
                     ? Format(text::kDevicesOfMax, static_cast<int>(devices.value),
                              static_cast<int>(max.value))
                     : std::string(text::kUnknown);
  return true;
}

bool RUIChannel::GetDescription(ChannelDescription& out) const {
  if (!HasRecord()) return false;
  const RUIAdapter* adapter = GetAdapter();
  out.server_name = GetServerName();
  out.status = status_;
  out.name = Format(text::kChannelName, ChannelLetter(GetChannelNumber()).c_str());
  out.adapter_model = adapter ? adapter->GetModelName() : std::string();
  // Unlike the display row, the page shows the raw counts without bounding.
  out.max_devices = Record().U32(ch::kMaxDevices);
  out.devices = Record().U32(ch::kDeviceCount);
  out.bus = text::kScsi;
  out.picture = kPicChannelPage;
  return true;
}

RUIAdapter* RUIChannel::GetAdapter() const { return FirstParent<RUIAdapter>(); }

bool RUIChannel::IsPaused() const { return Record().U32(ch::kState) == api::comp::kChannelPaused; }

uint32_t RUIChannel::GetChannelNumber() const { return Record().U8(ch::kNumber); }
uint32_t RUIChannel::GetState() const { return Record().U32(ch::kState); }

void RUIChannel::PrepareChannelPause(int flag, PauseRequest& request) const {
  // Zeroing first means every byte not set below goes out as 0.
  request.fill(0);
  platform::StoreU32(request.data() + api::pause_request::kElement,
                     static_cast<uint32_t>(GetKey().Element()));
  request[api::pause_request::kScope] = 255;
  // Flag 0 yields action 1 (pause); any other flag yields 0 (resume).
  request[api::pause_request::kAction] = flag == 0 ? 1 : 0;
  request[api::pause_request::kPeriod] = 0;
}

bool RUIChannel::GetTypeAndId(int* type, int* id) const {
  *type = api::kKindChannel;
  *id = GetKey().Element();
  return true;
}

int RUIChannel::CompareTo(const RUIData* other) const {
  const auto* o = other ? other->As<RUIChannel>() : nullptr;
  // A null or non-channel object sorts after this one.
  if (!o) return -1;
  const uint32_t a = GetChannelNumber(), b = o->GetChannelNumber();
  // For example, channel 1 against channel 3 gives -1, and two channels both numbered 2 give 0.
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool RUIChannel::GetEnclosures(std::vector<RUIEncl*>& out) const { return CollectChildren(out); }
bool RUIChannel::GetDevices(std::vector<RUIScsi*>& out) const { return CollectChildren(out); }
// Keeps only devices whose IsAvailable is true; out is emptied first and the result is false when
// none pass.
bool RUIChannel::GetAvailableDevices(std::vector<RUIScsi*>& out) const {
  return CollectChildren(out, [](const RUIScsi* d) { return d->IsAvailable(); });
}

}  // namespace vmr::console::config
