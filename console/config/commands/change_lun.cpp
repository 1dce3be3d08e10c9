/*
 * Serves the Change LUN dialog. The constructor fills the list from the adapter's free LUNs, Text
 * shows the current LUN from the array record, and Accept strictly re-reads the chosen entry's
 * text into the LUN that BuildLunRequest packs.
 */
#include "console/config/commands/change_lun.h"

#include "api/component_record.h"
#include "console/config/commands/number_input.h"
#include "console/config/objects/config_texts.h"
#include "console/config/objects/ui_array.h"
#include "platform/bytes.h"

namespace vmr::console::config {

namespace {
// The dialog's template text, used as the format.
constexpr const char* kLunText = "Array %s at %d";
}  // namespace

LunRequest BuildLunRequest(int32_t element, uint8_t lun) {
  // Value-initialised, so every byte other than the two stored fields stays zero.
  LunRequest r{};
  platform::StoreU32(r.data() + api::lun_request::kArray, static_cast<uint32_t>(element));
  r[api::lun_request::kLun] = lun;
  return r;
}

ChangeLunModel::ChangeLunModel(RUIArray* array) : array_(array) {
  // A null array or adapter leaves the list empty, so Accept refuses every index.
  if (const RUIAdapter* a = array_ ? array_->GetAdapter() : nullptr) a->GetFreeLuns(choices_);
}

std::string ChangeLunModel::Text() const {
  // Without a record there is no current LUN, so the text is empty.
  if (!array_ || !array_->Element()) return {};
  const RecordView r(array_->Element()->Record().data(), array_->Element()->Record().size());
  return Format(kLunText, array_->Name().c_str(), static_cast<int>(r.U8(api::comp::array::kLun)));
}

std::optional<uint8_t> ChangeLunModel::Accept(int selected) const {
  if (selected < 0 || static_cast<size_t>(selected) >= choices_.size()) return std::nullopt;
  // The 0..254 range keeps the cast to uint8_t lossless; an entry such as "255" or "12a" refuses
  // OK.
  const NumberInput n = ParseNumberInRange(choices_[selected].text, 0, 254);
  if (!n.ok()) return std::nullopt;
  return static_cast<uint8_t>(n.value);
}

}  // namespace vmr::console::config
