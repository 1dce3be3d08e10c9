// The data object of one SCSI channel of an adapter: its status, display row, pause
// request and the device collections the adapter asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class RUIEncl;
class RUIScsi;

enum ChannelPicture : int32_t {
  kPicChannel = 186,
  kPicChannelPaused = 190,
  kPicChannelWide = 200,
  kPicChannelWidePaused = 204,
  kPicChannelPage = 514,
};

// What the channel's information page shows.
struct ChannelDescription {
  std::string server_name;
  std::string status;
  std::string name;
  std::string adapter_model;
  uint32_t max_devices = 0;
  uint32_t devices = 0;
  std::string bus;
  int32_t picture = 0;
};

class RUIChannel : public RUIData {
 public:
  static constexpr UIClass kClass = UIClass::kChannel;
  // Fetches the element at once (so that it sorts when linked); decodes on Refresh.
  explicit RUIChannel(const RElementKey& key);

  void Refresh() override;
  // Element notifications are ignored: the views refresh the object when told.
  void Update(RSubject*, uint32_t, void*) override {}
  // Fetches the element without recomputing the status.
  void FetchOnly();
  bool GetDisplayRow(RUIDisplayInfo& row) override;
  RUIAdapter* GetAdapter() const override;
  bool IsPaused() const override;
  bool GetTypeAndId(int* type, int* id) const override;
  int CompareTo(const RUIData* other) const override;

  // Fills the channel-pause request: pause when flag is 0, resume otherwise.
  void PrepareChannelPause(int flag, PauseRequest& request) const;
  bool GetDescription(ChannelDescription& out) const;
  uint32_t GetChannelNumber() const;
  uint32_t GetState() const;
  const std::string& StatusText() const { return status_; }
  int32_t Picture() const { return picture_; }

  bool GetEnclosures(std::vector<RUIEncl*>& out) const;
  bool GetDevices(std::vector<RUIScsi*>& out) const;
  bool GetAvailableDevices(std::vector<RUIScsi*>& out) const;

 private:
  std::string status_;
  int32_t picture_ = 0;
};

}  // namespace vmr::console::config
