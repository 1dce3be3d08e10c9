// The picture sets of the configuration views: which bitmap ids each tree shows, in
// the order of the image list built from them. A view asks a set for the index of a
// picture id that a display row gives.
#pragma once

#include <cstdint>
#include <vector>

namespace vmr::console::config {

class RUIImageList {
 public:
  RUIImageList(std::vector<int32_t> ids, uint32_t mask_colour)
      : ids_(std::move(ids)), mask_colour_(mask_colour) {}
  // The picture's index in the list; -1 for a picture the set does not hold.
  int IndexOf(int32_t id) const;
  const std::vector<int32_t>& Ids() const { return ids_; }
  // A Windows colour reference (0x00BBGGRR) drawn transparent.
  uint32_t MaskColour() const { return mask_colour_; }

 private:
  std::vector<int32_t> ids_;
  uint32_t mask_colour_;
};

RUIImageList MakeLogicalImages();
// Also holds the wide channel's pictures (200 and 204).
RUIImageList MakePhysicalImages();
RUIImageList MakeTabImages();

// The logical tree's "Spare Pool" node.
inline constexpr int32_t kPicSparePool = 224;

}  // namespace vmr::console::config
