// Watches some of the data store's element dictionaries for the lifetime of a dialog
// and passes the notifications about one element on. A dialog that shows an object
// uses it to follow that object disappearing or changing while it is open.
//
// What a caller may rely on: attached from construction to destruction; the callback
// runs only for the codes given and only when the notification names an element with
// the watched key (`on_other` for any other element). Without a data store it
// watches nothing. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "console/core/model/element_key.h"
#include "console/core/model/subject.h"

namespace vmr::console::config {

class StoreWatch : public RObserver {
 public:
  using Callback = std::function<void(uint32_t code)>;
  StoreWatch(const RElementKey& key, std::initializer_list<int32_t> dictionaries,
             std::initializer_list<uint32_t> codes, Callback callback);
  ~StoreWatch() override;
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  void Update(RSubject* subject, uint32_t code, void* data) override;

  // Runs for the codes given when the notification names another element of the
  // watched dictionaries (a dialog that closes on any change there sets it).
  Callback on_other;

 private:
  RElementKey key_;
  std::vector<int32_t> dictionaries_;
  std::vector<uint32_t> codes_;
  Callback callback_;
};

}  // namespace vmr::console::config
