// The console's data store over a running arraysvc that serves the large
// configuration (bench/large_configuration.h), with this machine added as the local
// server: its element tree is read once through libvxmapi.so when it is added.
//
// What a caller may rely on: when Error() is empty the store is open, the API bound
// and Server() has all 480 disks; the store is closed and arraysvc stopped when the
// object goes. One at a time (the store is the process's global one).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/large_configuration.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/data_store.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::bench {

class LargeStore {
 public:
  LargeStore() {
    using namespace vmr::console;
    const std::filesystem::path config = root_.path() / "large.json";
    std::ofstream(config) << LargeConfiguration(std::filesystem::path(VMR_SOURCE_DIR) /
                                                "arraysvc/config/default.json")
                                 .dump(1);
    vmr::testing::ArraySvcProcess::Options options;
    options.config = config;
    svc_ = std::make_unique<vmr::testing::ArraySvcProcess>(options);
    if (!svc_->running()) {
      error_ = "arraysvc did not start";
      return;
    }
    StoreOptions store_options;
    store_options.folder = root_.path().string();
    RDataStore::Open("VMR.DAT", store_options);
    opened_ = true;
    if (theDataStore->BindApi() != 0) {
      error_ = "libvxmapi.so did not bind";
      return;
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    RSystemElement e;
    e.SetName(host);
    theDataStore->Perform(kTypeSystem, kOpAddServer, &e);
    server_ = theDataStore->Systems()->FindByName(host);
    if (!server_ || theDataStore->Dictionary(kTypeDevice)->Count() != 480) {
      error_ = "the large configuration was not built";
      server_ = nullptr;
    }
  }
  ~LargeStore() {
    if (opened_) vmr::console::RDataStore::Close();
  }
  LargeStore(const LargeStore&) = delete;
  LargeStore& operator=(const LargeStore&) = delete;

  // Empty when the store is ready; else why not.
  const std::string& Error() const { return error_; }
  vmr::console::RSystemElement* Server() const { return server_; }

 private:
  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> svc_;
  vmr::console::ElementClassRegistry classes_;
  bool opened_ = false;
  vmr::console::RSystemElement* server_ = nullptr;
  std::string error_;
};

}  // namespace vmr::bench
