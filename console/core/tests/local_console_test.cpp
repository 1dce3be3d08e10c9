// The local-only console's model against a real arraysvc through the linked client
// library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "api/vxm_client.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_entry_points.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

// Opens a local-only store in a temporary folder, binds the linked client's entry points and adds
// one server. It then checks that the live service filled the device and array dictionaries and
// that the stored stamp matches a fresh query.
TEST(ConsoleLocalOnlyTest, BuildsTheTreeThroughTheLinkedClientLibrary) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess svc;
  ASSERT_TRUE(svc.running());
  ElementClassRegistry classes;
  StoreOptions options;
  options.folder = root.path().string();
  options.local_only = true;
  ASSERT_EQ(RDataStore::Open("VMRLOCAL.DAT", options), 0u);
  theDataStore->SetApi(&LocalEntryPoints());
  ASSERT_EQ(InitializeApi(LocalEntryPoints(), kLocalConsoleInitFlags), 0u);
  RSystemElement e;
  e.SetName("local");
  // Perform answers 1 here, and adding the server fills the dictionaries checked below.
  ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
  RSystemElement* s = theDataStore->Systems()->FindByName("local");
  ASSERT_TRUE(s);
  EXPECT_GT(theDataStore->Dictionary(kTypeDevice)->Count(), 0u);
  EXPECT_GT(theDataStore->Dictionary(kTypeArray)->Count(), 0u);
  uint32_t stamp = 0;
  // A fresh time-stamp query must equal the stamp stored when the server's tree was built, and
  // neither may be 0.
  EXPECT_EQ(s->Execute(CMD_GET_TIMESTAMP, stamp), 0u);
  EXPECT_EQ(stamp, s->ConfigStamp());
  EXPECT_NE(stamp, 0u);
  // The store is closed before the API is terminated and before the file's size is examined.
  RDataStore::Close();
  api::vxmApiTerminate();  // the next test starts its own service
  // Settings only: the local list keeps no servers.
  EXPECT_EQ(std::filesystem::file_size(root.path() / "VMRLOCAL.DAT"), 22u);
}

}  // namespace
}  // namespace vmr::console
