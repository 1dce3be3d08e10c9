// The create-array wizard, the spare dialogs, expand and migrate, and rename, driven
// through the configuration document against a real arraysvc: what each sends
// changes the service's configuration, the document follows, and refused requests
// leave the choices as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/config/dialogs/config_commands.h"
#include "console/config/document/sc_doc.h"
#include "console/config/objects/ui_array.h"
#include "console/config/objects/ui_scsi.h"
#include "console/config/objects/ui_spare.h"
#include "console/config/performance/performance_store.h"
#include "console/config/views/context_menu.h"
#include "console/config/views/rename.h"
#include "console/config/views/server_commands.h"
#include "console/config/wizard/create_array_wizard.h"
#include "console/core/files/string_table.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/model/system_element.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/login_prompt.h"
#include "platform/bytes.h"
#include "console/config/tests/support/local_session.h"

namespace vmr::console::config {
namespace {

using test_support::HostName;

// The shipped configuration's Heron adapter (element 18) has free drives 20, 21 and
// 22 of 4341 MB and 23 of 34732 MB; the Osprey (2) has 9 (34732 MB), 15 (4341 MB)
// and 16 (8683 MB) and 17 (17366 MB) free, and DATA (29, RAID 5 on 4-7 of 17366 MB) with a dedicated
// spare on 8.
class ConfigCommandsEndToEndTest : public ::testing::Test {
 protected:
  // Start returns an empty string when the local service session came up. The document is then
  // keyed on that session's server.
  void SetUp() override {
    ASSERT_EQ(session_.Start(), "");
    doc_ = std::make_unique<CScDoc>(Server()->Key());
  }
  RSystemElement* Server() { return session_.Server(); }
  // Refreshes the found object, so callers read its current record rather than the one from when
  // the document listed it.
  RUIData* Object(DocKind kind, int32_t element) {
    RUIData* o = test_support::ObjectOf(*doc_, kind, element);
    if (o) o->Refresh();
    return o;
  }
  // Refreshes each array before reading its name, so a name written by an earlier command in the
  // same test is seen. Returns the first match, or nullptr when no array has that name.
  RUIArray* ArrayNamed(const std::string& name) {
    for (const auto& o : doc_->List(kDocArrays).Objects()) {
      o->Refresh();
      if (o->As<RUIArray>()->Name() == name) return o->As<RUIArray>();
    }
    return nullptr;
  }
  // Returns the members' element numbers in the order CollectChildren yields them, which the tests
  // below compare against sorted lists.
  static std::vector<int32_t> MembersOf(const RUIArray* a) {
    std::vector<RUIScsi*> members;
    a->CollectChildren(members);
    std::vector<int32_t> out;
    for (const RUIScsi* d : members) out.push_back(d->GetKey().Element());
    return out;
  }
  // The service's jobs of one kind for one target, as (state) values.
  std::vector<uint8_t> JobStates(uint8_t kind, int32_t target) {
    // The same cursor buffer is sent with each CMD_GET_NEXT_JOB and receives the next job. The
    // walk stops at the first non-zero result or after 64 calls. A job counts only when its kind
    // byte and the 32-bit target in its parameters both match.
    std::vector<uint8_t> states;
    std::array<uint8_t, api::job::kWireSize> cursor{};
    for (int i = 0; i < 64; ++i) {
      if (Server()->Execute(CMD_GET_NEXT_JOB, cursor.data(), cursor.size()) != 0) break;
      const uint8_t* p = cursor.data() + api::job::kParams;
      if (cursor[api::job::kKind] == kind &&
          platform::LoadU32(p + api::job_param::kTarget) == static_cast<uint32_t>(target))
        states.push_back(cursor[api::job::kState]);
    }
    return states;
  }
  // Returns the adapter's position among the wizard's candidates, or -1 when that adapter is not
  // offered.
  int CandidateIndex(const CreateArrayWizard& w, int32_t adapter) {
    for (size_t i = 0; i < w.Candidates().size(); ++i)
      if (w.Candidates()[i].element == adapter) return static_cast<int>(i);
    return -1;
  }
  // Runs the wizard's pages on `adapter` up to a passed Finish.
  void RunWizard(CreateArrayWizard& w, int32_t adapter, const std::vector<int32_t>& members, int row,
                 const std::string& name, const AdvancedChoices& choices) {
    // The pages are run in the wizard's order: Members, then Name and Type, then Advanced. Each
    // Leave or Finish call returns an empty message on success.
    w.ActivateMembers();
    w.SelectAdapter(CandidateIndex(w, adapter));
    w.Add(members);
    ASSERT_FALSE(w.LeaveMembers());
    w.ActivateNameType();
    w.SelectRow(row);
    ASSERT_FALSE(w.LeaveNameType(name));
    w.ActivateAdvanced();
    AdvancedChoices c = choices;
    // An empty assigned_blocks is filled with kMinCacheBlocks written as text, so callers need not
    // choose a cache size.
    if (c.assigned_blocks.empty()) c.assigned_blocks = std::to_string(kMinCacheBlocks);
    ASSERT_FALSE(w.Finish(c));
  }
  // Gives the position of a stripe size in KB among the offered sizes; for example, with {16, 32,
  // 64}, 32 gives 1. Returns -1 when the size is not offered.
  static int StripeIndex(const CreateArrayWizard& w, uint8_t kb) {
    const auto& s = w.Advanced().stripes;
    auto it = std::find(s.begin(), s.end(), kb);
    return it == s.end() ? -1 : static_cast<int>(it - s.begin());
  }

  test_support::LocalSession session_;
  std::unique_ptr<CScDoc> doc_;
};

TEST_F(ConfigCommandsEndToEndTest, WizardCreatesARaid5WithASpareAndItsInitialisationRuns) {
  // BeginCommand comes before the wizard is built, and EndCommand follows the send, so the
  // wizard's facts and the send fall within one command.
  doc_->BeginCommand();
  CreateArrayWizard w(CollectFacts(*doc_), nullptr);
  ASSERT_FALSE(w.Failed());
  ASSERT_GE(CandidateIndex(w, 18), 0);
  w.ActivateMembers();
  w.SelectAdapter(CandidateIndex(w, 18));
  EXPECT_EQ(w.Params().available, (std::vector<int32_t>{20, 21, 22, 23}));
  w.Add({20, 21, 22});
  w.ActivateNameType();
  // With three drives on the Heron, the wizard preselects the RAID 5 row without the test choosing
  // it.
  EXPECT_EQ(w.SelectedRow(), kRowRaid5);
  ASSERT_FALSE(w.LeaveNameType("NEWR5"));
  w.ActivateAdvanced();
  EXPECT_TRUE(w.Advanced().spares_enabled);
  EXPECT_EQ(w.Advanced().stripes, (std::vector<uint8_t>{16, 32, 64}));
  AdvancedChoices c;
  // Drive 23, left out of the members, is named as the spare, and the checks below find it as a
  // dedicated spare of the new array.
  c.spares = {23};
  c.stripe = StripeIndex(w, 32);
  c.lun = 0;
  ASSERT_FALSE(w.Finish(c));
  const SendOutcome sent = SendCreateArray(*doc_, w);
  ASSERT_EQ(sent.result, SendResult::kSent) << sent.status;
  doc_->EndCommand(true);
  ASSERT_TRUE(Server()->CheckServer());

  RUIArray* a = ArrayNamed("NEWR5");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->RaidType(), 7u);
  EXPECT_EQ(a->StripeKb(), 32u);
  EXPECT_EQ(MembersOf(a), (std::vector<int32_t>{20, 21, 22}));
  ASSERT_EQ(a->GetChildCount(), 1);
  RUISpare* spare = a->FirstChild<RUISpare>();
  ASSERT_NE(spare, nullptr);
  EXPECT_TRUE(spare->IsDedicated());
  EXPECT_EQ(spare->Drive()->GetKey().Element(), 23);

  const int32_t created = a->GetKey().Element();
  // Exactly one initialise job exists for the new array right after creation. After the service's
  // clock is advanced, the job is either gone or listed as completed, and either is accepted.
  EXPECT_EQ(JobStates(api::kJobInitialize, created).size(), 1u);
  ASSERT_EQ(session_.Service().Control("advance 1000000").substr(0, 2), "ok");
  EXPECT_TRUE(JobStates(api::kJobInitialize, created).empty() ||
              JobStates(api::kJobInitialize, created) == std::vector<uint8_t>{api::kJobCompleted});
  ASSERT_TRUE(Server()->CheckServer());
  a = ArrayNamed("NEWR5");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->StatusText(), "Fault tolerant");
}

// The service refuses a request that names a drive which failed meanwhile: nothing
// is created and the wizard keeps every choice.
TEST_F(ConfigCommandsEndToEndTest, RefusedCreateKeepsTheChoices) {
  doc_->BeginCommand();
  CreateArrayWizard w(CollectFacts(*doc_), nullptr);
  AdvancedChoices c;
  RunWizard(w, 18, {20, 21, 22}, kRowRaid5, "LATE", c);
  // The parameters are copied before the refusal so that the members can be compared afterwards.
  const CreateArrayParams before = w.Params();
  // The drive fails without CheckServer, so the document has not heard of it. The request is
  // therefore sent, and it is the service that refuses it.
  ASSERT_EQ(session_.Service().Control("fail-drive 22").substr(0, 2), "ok");
  const SendOutcome refused = SendCreateArray(*doc_, w);
  EXPECT_EQ(refused.result, SendResult::kRefused);
  EXPECT_NE(refused.status, 0u);
  EXPECT_EQ(w.Params().members, before.members);
  EXPECT_EQ(w.Params().name, "LATE");
  doc_->EndCommand(false);
  ASSERT_TRUE(Server()->CheckServer());
  EXPECT_EQ(ArrayNamed("LATE"), nullptr);
}

// A drive chosen in the wizard fails and the document hears of it: nothing is sent,
// and the wizard drops the drive from its choices.
TEST_F(ConfigCommandsEndToEndTest, ConfigurationChangeUnderTheWizardRefreshesItsChoices) {
  doc_->BeginCommand();
  CreateArrayWizard w(CollectFacts(*doc_), nullptr);
  AdvancedChoices c;
  RunWizard(w, 18, {20, 21, 22}, kRowRaid5, "LATE", c);
  ASSERT_EQ(session_.Service().Control("fail-drive 22").substr(0, 2), "ok");
  // Here CheckServer runs after the failure, so the document marks the configuration changed.
  // SendCreateArray then stops before the service is reached, drops drive 22 from the members and
  // clears the flag, while the command stays in progress.
  ASSERT_TRUE(Server()->CheckServer());
  ASSERT_TRUE(doc_->ConfigChanged());
  const SendOutcome out = SendCreateArray(*doc_, w);
  EXPECT_EQ(out.result, SendResult::kConfigChanged);
  EXPECT_EQ(out.message.id, kCfgMembersChanged);
  EXPECT_EQ(w.Params().members, (std::vector<int32_t>{20, 21}));
  EXPECT_EQ(w.Params().name, "LATE");
  EXPECT_TRUE(doc_->CommandInProgress());
  EXPECT_FALSE(doc_->ConfigChanged());
  doc_->EndCommand(false);
  EXPECT_EQ(ArrayNamed("LATE"), nullptr);
}

TEST_F(ConfigCommandsEndToEndTest, CreateSpareDialogAddsDedicatedAndPoolSpares) {
  doc_->BeginCommand();
  // The model is built for DATA (element 29), so it offers dedicated spares for DATA on the
  // Osprey.
  CreateSpareModel dedicated(CollectFacts(*doc_), 29);
  ASSERT_NE(dedicated.Adapter(), nullptr);
  EXPECT_EQ(dedicated.Adapter()->element, 2);
  // Drives 15 and 16 are smaller than DATA's members.
  std::vector<int32_t> offered;
  for (const DriveFacts* d : dedicated.Drives()) offered.push_back(d->element);
  ASSERT_EQ(offered, (std::vector<int32_t>{9, 17}));
  // No drive is selected explicitly, so the spare goes on the first offered drive, 9, which the
  // check below expects.
  ASSERT_FALSE(dedicated.Ok());
  ASSERT_EQ(SendCreateSpare(*doc_, dedicated).result, SendResult::kSent);
  doc_->EndCommand(true);
  ASSERT_TRUE(Server()->CheckServer());

  doc_->BeginCommand();
  // The model has no array, so it makes a pool spare. SelectDrive(1) picks the second offered
  // drive, and that drive is kept to find its spare later.
  CreateSpareModel pool(CollectFacts(*doc_));
  ASSERT_EQ(pool.Adapter()->element, 2);
  ASSERT_FALSE(pool.Dedicated());
  pool.SelectDrive(1);
  ASSERT_FALSE(pool.Ok());
  const int32_t drive = pool.ChosenDrive();
  ASSERT_EQ(SendCreateSpare(*doc_, pool).result, SendResult::kSent);
  doc_->EndCommand(true);
  ASSERT_TRUE(Server()->CheckServer());

  RUIArray* data = ArrayNamed("DATA");
  ASSERT_NE(data, nullptr);
  // DATA now has two children: the existing spare on 8 and the new one on 9.
  EXPECT_EQ(data->GetChildCount(), 2);
  bool dedicated_on_9 = false, pool_on_drive = false;
  // Each spare is refreshed before its drive and its dedication are read.
  for (const auto& o : doc_->List(kDocSpares).Objects()) {
    auto* s = o->As<RUISpare>();
    s->Refresh();
    const int32_t d = s->Drive()->GetKey().Element();
    if (d == 9) dedicated_on_9 = s->IsDedicated() && s->GetArrayName() == "DATA";
    if (d == drive) pool_on_drive = !s->IsDedicated();
  }
  EXPECT_TRUE(dedicated_on_9);
  EXPECT_TRUE(pool_on_drive);
}

TEST_F(ConfigCommandsEndToEndTest, ForceSpareReplacesTheMemberWithTheSpare) {
  ConfigFacts facts = CollectFacts(*doc_);
  // adapters[0] is the Osprey in the shipped configuration, the adapter that holds DATA.
  const ArrayFacts* data = facts.adapters[0].FindArray(29);
  ASSERT_NE(data, nullptr);
  ForceSpareModel m(data);
  std::vector<int32_t> offered;
  for (const DriveFacts& d : m.Members()) offered.push_back(d.element);
  EXPECT_EQ(offered, (std::vector<int32_t>{4, 5, 6, 7}));  // never the spare on 8
  doc_->BeginCommand();
  // The default choice is sent, and the checks show that member 4 is gone and that drive 8 has
  // become a member.
  ASSERT_EQ(SendForceSpare(*doc_, 29, m.Chosen()).result, SendResult::kSent);
  doc_->EndCommand(true);
  ASSERT_TRUE(Server()->CheckServer());
  RUIArray* a = ArrayNamed("DATA");
  ASSERT_NE(a, nullptr);
  const std::vector<int32_t> members = MembersOf(a);
  EXPECT_EQ(std::count(members.begin(), members.end(), 4), 0);
  EXPECT_EQ(std::count(members.begin(), members.end(), 8), 1);
}

TEST_F(ConfigCommandsEndToEndTest, ExpandAddsADriveAndMigrateChangesTheLevel) {
  // Expand DATA (RAID 5) by drive 9.
  {
    ConfigFacts facts = CollectFacts(*doc_);
    const ArrayFacts* data = facts.adapters[0].FindArray(29);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->can_expand);
    ExpandMigrateModel m(facts.adapters[0], *data);
    // Adding drive 9 keeps the array's type and gives five members, the four existing ones and
    // drive 9.
    m.Choose({9});
    ASSERT_EQ(m.TargetType(), 7u);
    EXPECT_EQ(m.TargetMembers(), 5u);
    doc_->BeginCommand();
    ASSERT_EQ(SendExpandMigrate(*doc_, m).result, SendResult::kSent);
    doc_->EndCommand(true);
    // Sending queues one expand job for DATA. Advancing the service's clock lets it finish before
    // the members are read.
    EXPECT_EQ(JobStates(api::kJobExpand, 29).size(), 1u);
    ASSERT_EQ(session_.Service().Control("advance 1000000").substr(0, 2), "ok");
    ASSERT_TRUE(Server()->CheckServer());
    RUIArray* a = ArrayNamed("DATA");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(MembersOf(a), (std::vector<int32_t>{4, 5, 6, 7, 9}));
    EXPECT_EQ(a->RaidType(), 7u);
  }
}

// The dialog offers DATA none of the drives smaller than its members (15 and 16), and
// the service refuses an expansion by one sent all the same: DATA keeps its size.
TEST_F(ConfigCommandsEndToEndTest, ExpansionByASmallerDriveIsNeitherOfferedNorDone) {
  ConfigFacts facts = CollectFacts(*doc_);
  const ArrayFacts* data = facts.adapters[0].FindArray(29);
  ASSERT_NE(data, nullptr);
  ExpandMigrateModel m(facts.adapters[0], *data);
  std::vector<int32_t> offered;
  for (const DriveFacts& d : m.Drives()) offered.push_back(d.element);
  EXPECT_EQ(offered, (std::vector<int32_t>{9, 17}));
  EXPECT_FALSE(m.SmallerDrivesNote().empty());

  RUIArray* a = ArrayNamed("DATA");
  ASSERT_NE(a, nullptr);
  // The capacity is kept so the refused expansion can be shown to leave it unchanged.
  const uint32_t capacity = a->CapacityMb();
  EXPECT_EQ(capacity, 52099u);
  auto* small = doc_->Find(UIClass::kScsi, RElementKey(doc_->ServerKey().System(), 15))->As<RUIScsi>();
  ASSERT_NE(small, nullptr);
  doc_->BeginCommand();
  // Calling ExpandMigrate on the array directly skips the dialog's filter, so this call tests what
  // the service does with a smaller drive. The call returns false and no expand job appears.
  EXPECT_FALSE(a->ExpandMigrate(7, {small}));
  doc_->EndCommand(true);
  EXPECT_TRUE(JobStates(api::kJobExpand, 29).empty());
  ASSERT_EQ(session_.Service().Control("advance 1000000").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  a = ArrayNamed("DATA");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->CapacityMb(), capacity);
  EXPECT_EQ(a->MemberSizeMb(), 17366u);
  EXPECT_EQ(MembersOf(a), (std::vector<int32_t>{4, 5, 6, 7}));
}

// A RAID 0 on the Osprey (migration options 0x1 and 0x2) of drives 15 and 16 becomes
// a RAID 5 with drive 9.
TEST_F(ConfigCommandsEndToEndTest, MigrateTurnsARaid0IntoARaid5) {
  doc_->BeginCommand();
  CreateArrayWizard w(CollectFacts(*doc_), nullptr);
  AdvancedChoices c;
  // Initialisation is turned off, so no initialise job runs for STRIPE.
  c.auto_initialize = false;
  RunWizard(w, 2, {15, 16}, kRowRaid0, "STRIPE", c);
  ASSERT_EQ(SendCreateArray(*doc_, w).result, SendResult::kSent);
  doc_->EndCommand(true);
  ASSERT_EQ(session_.Service().Control("advance 1000000").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  RUIArray* stripe = ArrayNamed("STRIPE");
  ASSERT_NE(stripe, nullptr);
  const int32_t element = stripe->GetKey().Element();
  ConfigFacts facts = CollectFacts(*doc_);
  const ArrayFacts* af = facts.adapters[0].FindArray(element);
  ASSERT_NE(af, nullptr);
  // On failure the array's status text is printed, to show why it cannot expand.
  ASSERT_TRUE(af->can_expand) << stripe->StatusText();
  ExpandMigrateModel m(facts.adapters[0], *af);
  m.Choose({9});
  // Targets holds wizard row ids. With drive 9 chosen, the RAID 0 and RAID 5 rows are both
  // offered.
  EXPECT_EQ(m.Targets(), (std::vector<int>{kRowRaid0, kRowRaid5}));
  ASSERT_EQ(m.TargetType(), 7u);
  doc_->BeginCommand();
  ASSERT_EQ(SendExpandMigrate(*doc_, m).result, SendResult::kSent);
  doc_->EndCommand(true);
  // While the expansion runs, drive 9 is STRIPE's: no new array is offered it.
  ASSERT_TRUE(Server()->CheckServer());
  facts = CollectFacts(*doc_);
  // While the expansion runs, the facts no longer list drive 9 as free and the drive reports
  // itself unavailable. The second advance then completes the migration.
  EXPECT_EQ(facts.adapters[0].FindDrive(9), nullptr);
  RUIScsi* joining = doc_->Find(UIClass::kScsi, RElementKey(doc_->ServerKey().System(), 9))->As<RUIScsi>();
  joining->Refresh();
  EXPECT_FALSE(joining->IsAvailable());
  ASSERT_EQ(session_.Service().Control("advance 1000000").substr(0, 2), "ok");
  ASSERT_TRUE(Server()->CheckServer());
  stripe = ArrayNamed("STRIPE");
  ASSERT_NE(stripe, nullptr);
  EXPECT_EQ(stripe->RaidType(), 7u);
  EXPECT_EQ(MembersOf(stripe), (std::vector<int32_t>{9, 15, 16}));
}

TEST_F(ConfigCommandsEndToEndTest, RenameInPlaceWritesTheNameAndRefusesDuplicates) {
  RUIArray* data = ArrayNamed("DATA");
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->CanRename());
  // A name already held by another array gives the duplicate message.
  EXPECT_EQ(CheckRename(*doc_, *data, "SYSTEM").message.id, kCfgRenameDuplicate);
  // Sixteen ASCII letters exceed the 15-character limit.
  EXPECT_EQ(CheckRename(*doc_, *data, "ABCDEFGHIJKLMNOP").message.text,
            "The array name may have no more than 15 characters");
  // 15 letters, two of them outside plain ASCII: 17 bytes, and the message says why.
  EXPECT_EQ(CheckRename(*doc_, *data, "ABCDEFGHIJKLM\xC3\x84\xC3\x96").message.text,
            "The array name may have no more than 15 characters (15 bytes: a letter outside plain ASCII "
            "takes two or more)");
  // Leading and trailing spaces are dropped: the name later sent is found without them. " DATA "
  // therefore comes down to the array's own name, which is not accepted.
  EXPECT_FALSE(CheckRename(*doc_, *data, " DATA ").accepted);
  const RenameCheck ok = CheckRename(*doc_, *data, " ABCDEFGHIJKLMNO ");
  ASSERT_TRUE(ok.accepted);
  RenameRequest r = MakeRenameRequest(*data, ok.name);
  // The rename is sent straight to the server with CMD_CHANGE_ALIAS, and 0 means the server took
  // it.
  ASSERT_EQ(Server()->Execute(CMD_CHANGE_ALIAS, r.data(), r.size()), 0u);
  ASSERT_TRUE(Server()->CheckServer());
  EXPECT_NE(ArrayNamed("ABCDEFGHIJKLMNO"), nullptr);
}

TEST_F(ConfigCommandsEndToEndTest, CommandsOfferedFollowTheObjectsState) {
  // A command missing from the menu is recorded as a test failure and then counts as disabled.
  auto enabled = [](RUIData* o, uint32_t command) {
    for (const MenuItem& i : BuildContextMenu(o))
      if (i.command == command) return i.enabled;
    ADD_FAILURE() << command;
    return false;
  };
  RUIArray* data = ArrayNamed("DATA");
  // SYSTEM is being verified in the shipped configuration, so Expand is off for it while it stays
  // on for DATA.
  RUIArray* system = ArrayNamed("SYSTEM");  // being verified
  ASSERT_TRUE(data && system);
  EXPECT_TRUE(enabled(data, kIdArrayExpand));
  EXPECT_TRUE(enabled(data, kIdArrayForceSpare));
  EXPECT_FALSE(enabled(system, kIdArrayExpand));
  EXPECT_FALSE(enabled(data, kIdArrayMonitor));
  EXPECT_TRUE(enabled(data, kIdArrayInformation));
  // With no object selected, the menu has four items.
  EXPECT_EQ(BuildContextMenu(nullptr).size(), 4u);
  EXPECT_EQ(SelectionMenuTitle(Object(kDocChannels, 3)), 61439u);
  auto channel = BuildContextMenu(Object(kDocChannels, 3));
  ASSERT_EQ(channel.size(), 2u);
  EXPECT_EQ(channel[0].text, "&Monitor Performance");
  EXPECT_FALSE(channel[0].enabled);
  EXPECT_EQ(channel[1].text, "&Information...");
  EXPECT_TRUE(channel[1].enabled);
}

using Answers = test_support::ScriptedQuestions;

TEST_F(ConfigCommandsEndToEndTest, RescanAndUnblinkAllAskAndReport) {
  // The scripted port records every question and notice text and answers with its answer field.
  // UnblinkAll asks nothing and reports one notice, and no command is left in progress.
  Answers answers;
  SetQuestionPort(&answers);
  EXPECT_TRUE(RunUnblinkAll(*doc_));
  EXPECT_EQ(answers.asked, (std::vector<std::string>{"All blinking was stopped."}));
  EXPECT_FALSE(doc_->CommandInProgress());

  answers.asked.clear();
  // Rescan asks first: a No answer makes RunRescan return false and a Yes makes it return true.
  // The port is reset to nullptr at the end so later tests get no scripted answers.
  answers.answer = UserAnswer::kNo;
  EXPECT_FALSE(RunRescan(*doc_));
  EXPECT_EQ(answers.asked, (std::vector<std::string>{"Are you sure you want to rescan?"}));
  answers.answer = UserAnswer::kYes;
  EXPECT_TRUE(RunRescan(*doc_));
  SetQuestionPort(nullptr);
}

// Runs the wizard as it opens, page by page, on the fewest free drives of `adapter`
// that make an array, and sends it; what went wrong, or empty when the array is made.
std::string CreateWithTheWizardsDefaults(CScDoc& doc, RUIPerformanceStore& store, int32_t adapter,
                                         const std::string& name) {
  doc.BeginCommand();
  // End ends the command with true on every return path, including the early error returns below.
  struct End {
    CScDoc& doc;
    ~End() { doc.EndCommand(true); }
  } end{doc};
  CreateArrayWizard w(CollectFacts(doc), &store);
  int index = -1;
  // The loop has no break, so the last matching candidate wins, whereas CandidateIndex returns the
  // first.
  for (size_t i = 0; i < w.Candidates().size(); ++i)
    if (w.Candidates()[i].element == adapter) index = static_cast<int>(i);
  if (index < 0) return "no array can be made on the adapter";
  w.ActivateMembers();
  w.SelectAdapter(index);
  // The free drives are copied because Add changes Params.
  const std::vector<int32_t> free = w.Params().available;
  // Before each drive is added, the loop checks whether the current selection already leaves the
  // page with some RAID row allowed; if so, it stops. With zero drives the empty selection is
  // checked first, then one drive is added at a time, for example until three drives pass.
  for (int32_t drive : free) {
    if (!w.LeaveMembers() && !w.AllowedRows().empty()) break;
    w.Add({drive});
  }
  // If every free drive was added and the page still fails, the page's message is returned.
  if (Message m = w.LeaveMembers()) return "Members: " + m.text;
  w.ActivateNameType();
  if (w.SelectedRow() < 0) return "no RAID level selected";
  if (Message m = w.LeaveNameType(name)) return "Name and Type: " + m.text;
  w.ActivateAdvanced();
  // ShownChoices are the Advanced page's defaults, so this checks that those defaults pass Finish
  // and are accepted by the service.
  if (Message m = w.Finish(w.ShownChoices())) return "Finish: " + m.text;
  const SendOutcome sent = SendCreateArray(doc, w);
  if (sent.result != SendResult::kSent) return "the service answered " + std::to_string(sent.status);
  return std::string();
}

// The wizard's defaults create arrays on every adapter of every shipped configuration:
// the cache blocks the Advanced page assigns by default are blocks the service has,
// also for a second array that gets what the first left.
TEST(WizardDefaultsEndToEndTest, CreateArraysOnEveryAdapterOfEveryShippedConfiguration) {
  // VMR_TEST_SOURCE_DIR must be set. The JSON configurations under arraysvc/config are sorted so
  // that they always run in the same order, and there must be at least three.
  const char* source = std::getenv("VMR_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::vector<std::filesystem::path> configs;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "arraysvc/config"))
    if (entry.path().extension() == ".json") configs.push_back(entry.path());
  std::sort(configs.begin(), configs.end());
  ASSERT_GE(configs.size(), 3u);
  for (const auto& config : configs) {
    SCOPED_TRACE(config.filename().string());
    test_support::LocalSession session(config);
    ASSERT_EQ(session.Start(), "");
    // Each configuration gets its own store file in its session's folder, so no settings carry
    // over between configurations.
    RUIPerformanceStore store((session.Folder() / "perfset.vmr").string());
    CScDoc doc(session.Server()->Key());
    const ConfigFacts facts = CollectFacts(doc);
    ASSERT_FALSE(facts.adapters.empty());
    for (const AdapterFacts& adapter : facts.adapters)
      for (int round = 1; round <= 2; ++round) {
        const std::string name = "DEF" + std::to_string(adapter.element) + "_" + std::to_string(round);
        EXPECT_EQ(CreateWithTheWizardsDefaults(doc, store, adapter.element, name), "") << adapter.text << " " << name;
        ASSERT_TRUE(session.Server()->CheckServer());
        EXPECT_NE(test_support::ArrayNamed(doc, name), nullptr) << name;
      }
  }
}

}  // namespace
}  // namespace vmr::console::config
