/*
 * Builds the three picture sets as fixed id lists in which an id's position is its image index, so
 * reordering ids here changes every index a view receives. IndexOf answers the first position
 * holding the id.
 */
#include "console/config/document/image_sets.h"

#include <algorithm>

namespace vmr::console::config {

namespace {
constexpr uint32_t kTreeMask = 0xFFC6AD;
constexpr uint32_t kTabMask = 0x808000;
}  // namespace

int RUIImageList::IndexOf(int32_t id) const {
  auto it = std::find(ids_.begin(), ids_.end(), id);
  return it == ids_.end() ? -1 : static_cast<int>(it - ids_.begin());
}

RUIImageList MakeLogicalImages() {
  return RUIImageList({173, 174, 175, 176, 177, 178, 215, 216, 217, 218, 219, kPicSparePool},
                      kTreeMask);
}

RUIImageList MakePhysicalImages() {
  std::vector<int32_t> ids = {168, 169, 170, 171, 172, 179, 180, 181, 182, 183, 227, 228};
  for (int32_t id = 184; id <= 199; ++id) ids.push_back(id);
  for (int32_t id = 205; id <= 214; ++id) ids.push_back(id);
  for (int32_t id : {220, 221, 222, 223, 229, 230, 167, 165, 162, 164, 163, 166}) ids.push_back(id);
  // A wide channel shows 200 (active) or 204 (paused).
  ids.push_back(200);
  // The ids above fill positions 0 to 49 (12, then 16, 10 and 12 more), so 200 gets index 50 and
  // 204 gets index 51.
  ids.push_back(204);
  return RUIImageList(std::move(ids), kTreeMask);
}

RUIImageList MakeTabImages() { return RUIImageList({233, 234}, kTabMask); }

}  // namespace vmr::console::config
