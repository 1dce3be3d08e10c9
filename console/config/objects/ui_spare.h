// The data object of one spare: a drive kept ready to replace a failed array member,
// dedicated to one array or in its adapter's pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/config/objects/ui_data.h"

namespace vmr::console::config {

class RUIArray;
class RUIScsi;

enum SparePicture : int32_t {
  kPicSpare = 215,
  kPicSpareDown = 216,
  kPicSpareDeleted = 217,
  kPicSparePaused = 219,
  kPicSparePage = 515,
};

// What the spare's information dialog shows.
struct SpareInformation {
  std::string server_name;
  std::string state;
  std::string target;                    // "for DATA" or "for Pool of Spares"
  std::vector<std::string> servable;     // pool spares: one line per array it can serve
  std::string product;
  std::string capacity;                  // the drive's capacity, "%i MB"
  std::string adapter_model;
  int32_t picture = 0;
};

class RUISpare : public RUIData {
 public:
  static constexpr UIClass kClass = UIClass::kSpare;
  // Fetches the element at once (so that it sorts when linked); decodes on Refresh.
  explicit RUISpare(const RElementKey& key);

  void Refresh() override;
  bool GetDisplayRow(RUIDisplayInfo& row) override;
  RUIAdapter* GetAdapter() const override;
  int CompareTo(const RUIData* other) const override;

  bool GetInformation(SpareInformation& out);
  bool IsDedicated();
  std::string GetArrayName();
  RUIScsi* Drive() const { return FirstChild<RUIScsi>(); }
  bool CanBlink() const;
  bool CanDelete();
  uint32_t GetDriveState() const;
  uint32_t GetSizeMB() const;
  uint32_t SpareNumber() const;
  int32_t Picture() const { return picture_; }

  bool Blink(bool on);
  bool Delete();
  bool TestSpares(JobRequest& request);

 private:
  int32_t picture_ = kPicSpareDown;
  RUIArray* array_ = nullptr;
};

}  // namespace vmr::console::config
