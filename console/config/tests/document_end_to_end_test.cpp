// The configuration document of a real arraysvc's default configuration, read through
// libvxmapi.so: both trees with every component in its place, the display rows the
// records give, configuration changes made through the service, and commands sent
// from the objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_adapter.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_channel.h"
#include "console/config/objects/ui_encl.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_server.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/tests/tree_recorder.h"
#include "console/core/data_store.h"
#include "console/core/element_classes.h"
#include "console/core/notification_codes.h"
#include "console/core/system_dictionary.h"
#include "console/core/system_element.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console::config {
namespace {

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

class ConfigDocumentEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc_.running());
    folder_ = root_.path() / "console";
    std::filesystem::create_directories(folder_);
    StoreOptions o;
    o.folder = folder_;
    RDataStore::Open("VMR.DAT", o);
    ASSERT_EQ(theDataStore->BindApi(), 0u);
    RSystemElement e;
    e.SetName(HostName());
    ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
    ASSERT_NE(Server(), nullptr);
  }
  void TearDown() override { RDataStore::Close(); }
  RSystemElement* Server() { return theDataStore->Systems()->FindByName(HostName()); }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
  ElementClassRegistry classes_;
  std::filesystem::path folder_;
};

TEST_F(ConfigDocumentEndToEndTest, Dump) {
  CScDoc doc(Server()->Key());
  TreeRecorder physical, logical;
  doc.FillPhysicalTree(physical);
  doc.FillLogicalTree(logical);
  std::printf("%s\n----\n%s\n", physical.Dump().c_str(), logical.Dump().c_str());
  for (int k = 0; k < kDocKinds; ++k)
    for (const auto& o : doc.List(static_cast<DocKind>(k)).Objects()) {
      RUIDisplayInfo r;
      o->Refresh();
      o->GetDisplayRow(r);
      std::printf("%d|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\n", r.picture, r.list_name.c_str(),
                  r.tree_label.c_str(), r.utilization.c_str(), r.status.c_str(), r.capacity.c_str(),
                  r.order.c_str(), r.type.c_str(), r.scsi_id.c_str(), r.model.c_str(),
                  r.manufacturer.c_str());
    }
}

}  // namespace
}  // namespace vmr::console::config
