// The main road through the relays: the server is added as 127.0.0.2, an address of
// this machine that the console treats as another host, so every command goes
// through cmdrelay and cmdserver to arraysvc. The create-array wizard, run through
// the configuration document, creates a RAID 5 of three free drives with a
// dedicated spare and a chosen stripe; the array exists in the service with exactly
// those, and its initialisation job runs to its end.
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>

#include <filesystem>

#include "api/service_records.h"
#include "console/config/dialogs/config_commands.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/tests/support/local_session.h"
#include "console/config/wizard/create_array_wizard.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "rpc/server/password_file.h"
#include "rpc/tests/relayed_command_server.h"
#include "rpc/wire/tconf_protocol.h"
#include "testing/arraysvc_process.h"
#include "testing/rpcbind_check.h"
#include "testing/temp_root.h"

namespace vmr::console::config {
namespace {

constexpr const char* kRemote = "127.0.0.2";
// Written to the service's password file in SetUp and typed by prompt_; the prompt's privilege
// request succeeds only because the two match.
constexpr const char* kPassword = "Secret7";

class RemoteMainRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vmr::testing::RequireRpcbind());
    ::signal(SIGPIPE, SIG_IGN);
    // Drops any registration of this program and version left in rpcbind, so the relay daemons
    // register theirs anew.
    pmap_unset(rpc::kTconfProgram, rpc::kTconfVersion);
    svc_ = std::make_unique<vmr::testing::ArraySvcProcess>(vmr::testing::ArraySvcProcess::Quiet());
    ASSERT_TRUE(svc_->running());
    const std::string service_dir = (platform::MachineRoot() / std::string(api::kServiceDirName)).string();
    // The password file sits in the service's directory under the machine root.
    ASSERT_TRUE(rpc::WritePasswordFile(rpc::PasswordFilePath(service_dir), kPassword));
    daemons_ = std::make_unique<rpc::test::RelayedCommandServer>();
    ASSERT_TRUE(daemons_->up);
    const std::filesystem::path folder = root_.path() / "console";
    std::filesystem::create_directories(folder);
    StoreOptions o;
    o.folder = folder;
    RDataStore::Open("VMR.DAT", o);
    // BindApi answers 0 on success.
    ASSERT_EQ(theDataStore->BindApi(), 0u);
    theDataStore->LoginPrompt().SetCallback(&prompt_);
    RSystemElement e;
    e.SetName(kRemote);
    // Perform answers 1 when the server was added, and Server() then finds it by name.
    ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
    ASSERT_NE(Server(), nullptr);
  }
  void TearDown() override {
    // The data store closes first, while the relays and the service it talks to still run, the
    // reverse of SetUp.
    RDataStore::Close();
    daemons_.reset();
    svc_.reset();
  }
  RSystemElement* Server() { return theDataStore->Systems()->FindByName(kRemote); }

  vmr::testing::TempRoot root_;
  std::unique_ptr<vmr::testing::ArraySvcProcess> svc_;
  std::unique_ptr<rpc::test::RelayedCommandServer> daemons_;
  ElementClassRegistry classes_;
  test_support::TypedPassword prompt_{kPassword};
};

TEST_F(RemoteMainRoadTest, WizardCreatesARaid5ThroughTheRelays) {
  CScDoc doc(Server()->Key());
  ASSERT_EQ(doc.List(kDocAdapters).size(), 2u);
  doc.BeginCommand();
  CreateArrayWizard w(CollectFacts(doc), nullptr);
  ASSERT_FALSE(w.Failed());
  int heron = -1;
  for (size_t i = 0; i < w.Candidates().size(); ++i)
    if (w.Candidates()[i].element == 18) heron = static_cast<int>(i);
  ASSERT_GE(heron, 0);
  w.ActivateMembers();
  w.SelectAdapter(heron);
  w.Add({20, 21, 22});
  // LeaveMembers, LeaveNameType and Finish answer false when the page is accepted.
  ASSERT_FALSE(w.LeaveMembers());
  w.ActivateNameType();
  ASSERT_EQ(w.SelectedRow(), kRowRaid5);
  ASSERT_FALSE(w.LeaveNameType("REMOTE5"));
  w.ActivateAdvanced();
  AdvancedChoices c;
  c.spares = {23};
  c.stripe = 1;  // 16, 32, 64 KB
  c.lun = 0;
  ASSERT_FALSE(w.Finish(c));
  const SendOutcome sent = SendCreateArray(doc, w);
  ASSERT_EQ(sent.result, SendResult::kSent) << std::hex << sent.status;
  // Ends the command begun before the wizard.
  doc.EndCommand(true);
  ASSERT_TRUE(Server()->CheckServer());

  RUIArray* created = nullptr;
  // Each object is refreshed before its name is read, so the list shows the service after the
  // create.
  for (const auto& o : doc.List(kDocArrays).Objects()) {
    o->Refresh();
    if (o->As<RUIArray>()->Name() == "REMOTE5") created = o->As<RUIArray>();
  }
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->RaidType(), 7u);
  // Stripe choice 1 picks the second of 16, 32 and 64, giving 32 KB.
  EXPECT_EQ(created->StripeKb(), 32u);
  std::vector<RUIScsi*> members;
  created->CollectChildren(members);
  std::vector<int32_t> elements;
  for (const RUIScsi* d : members) elements.push_back(d->GetKey().Element());
  EXPECT_EQ(elements, (std::vector<int32_t>{20, 21, 22}));
  RUISpare* spare = created->FirstChild<RUISpare>();
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(spare->Drive()->GetKey().Element(), 23);
  // Its initialisation job runs.
  EXPECT_EQ(created->StatusText(), "Utility Running");
  const int32_t array = created->GetKey().Element();
  std::array<uint8_t, api::job::kWireSize> cursor{};
  int init_jobs = 0;
  // cursor is passed to and filled by each call, walking the job list until Execute answers
  // nonzero, with 64 steps as a bound; a job counts when its kind is initialise and its target is
  // the new array's element.
  for (int i = 0; i < 64 && Server()->Execute(CMD_GET_NEXT_JOB, cursor.data(), cursor.size()) == 0; ++i)
    init_jobs += cursor[api::job::kKind] == api::kJobInitialize &&
                 platform::LoadU32(cursor.data() + api::job::kParams + api::job_param::kTarget) ==
                     static_cast<uint32_t>(array);
  EXPECT_EQ(init_jobs, 1);

  // Moves the service's clock far enough for the initialisation job to end; the control command
  // answers text starting with "ok".
  ASSERT_EQ(svc_->Control("advance 1000000").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  // The pointer is cleared and the array found again after a refresh, so the earlier object is not
  // read.
  created = nullptr;
  for (const auto& o : doc.List(kDocArrays).Objects()) {
    o->Refresh();
    if (o->As<RUIArray>()->Name() == "REMOTE5") created = o->As<RUIArray>();
  }
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->StatusText(), "Fault tolerant");
}

}  // namespace
}  // namespace vmr::console::config
