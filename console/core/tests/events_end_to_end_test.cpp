// Events from a real arraysvc to the console's model, through libvxmapi.so and the
// event slots. The test plays the event relay: it reads the service's new events
// as the event sender would, writes them into the slots (dropping one, as a relay
// that fell behind would) and posts the event message to a stand-in main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "api/component_record.h"
#include "api/service_records.h"
#include "console/core/events/event_block.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/events/event_list.h"
#include "console/core/files/message_catalog.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/console_status.h"
#include "console/core/sessions/data_store.h"
#include "console/core/tests/counting_alerts.h"
#include "platform/bytes.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// Numbers and keys of the service events the model announces, in order.
class Delivered : public RObserver {
 public:
  void Update(RSubject*, uint32_t code, void* data) override {
    auto* e = static_cast<REventElement*>(data);
    if (code == kNoteNewEvent && e->State() == kEventStateService) {
      numbers.push_back(e->Number());
      keys.push_back(e->Key());
    }
  }
  std::vector<uint32_t> numbers;
  std::vector<RElementKey> keys;
};

class ConsoleEventsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc_.running());
    folder_ = root_.path() / "console";
    std::filesystem::create_directories(folder_);
    StoreOptions o;
    o.folder = folder_;
    RDataStore::Open("VMR.DAT", o);
    ASSERT_EQ(theDataStore->BindApi(), 0u);
    block_ = REventBlock::Open();
    ASSERT_TRUE(block_);
    register_message_ = platform::RegisterWindowMessage(kEventRegisterMessageName);
    relay_ = platform::WindowEndpoint::Create(
        kEventRelayClass, kEventRelayTitle, [this](const platform::WindowMessage& m) -> int64_t {
          if (m.message == register_message_)
            registered_ = static_cast<platform::WindowHandle>(m.lparam);
          if (m.message == block_->EventMessage() && m.wparam < event_slot::kCount) {
            std::memset(slots_->data() + m.wparam * event_slot::kSize, 0, event_slot::kSize);
            ++acks_;
          }
          return 0;
        });
    main_ = platform::WindowEndpoint::Create("VmrConsoleMain", "Corvane VMR",
                                             [this](const platform::WindowMessage& m) -> int64_t {
                                               if (m.message == block_->EventMessage()) {
                                                 block_->OnEventMessage(m.wparam);
                                               }
                                               return 0;
                                             });
    ASSERT_TRUE(relay_ && main_);
    slots_ = platform::SharedBlock::Open(kEventBlockName);
    ASSERT_TRUE(slots_);
    RSystemElement e;
    e.SetName(HostName());
    ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
    theDataStore->Events()->Attach(&delivered_);
    theDataStore->RegisterWithEventRelay(main_->handle());
  }
  void TearDown() override {
    if (theDataStore) theDataStore->Events()->Detach(&delivered_);
    RDataStore::Close();
  }
  RSystemElement* Server() { return theDataStore->Systems()->FindByName(HostName()); }

  // The events the service holds after the newest one the console has numbered.
  std::vector<api::ApiEvent> NewEvents() {
    std::vector<api::ApiEvent> out;
    RSystemElement* s = Server();
    uint32_t cursor = s->HighestNumber() - s->NumberOffset();
    for (int i = 0; i < 200; ++i) {
      api::ApiEvent e{};
      uint32_t at = cursor;
      EventRequest req{&at, e.data()};
      if (s->Execute(CMD_GET_NEXT_EVENT, req) != kStatusOk) break;
      cursor = platform::LoadU32(e.data() + api::kEvNumber);
      out.push_back(e);
    }
    return out;
  }
  // Writes the event into a slot and posts the event message, as the relay does.
  void Push(const api::ApiEvent& e) {
    const size_t slot = next_slot_++ % event_slot::kCount;
    uint8_t* p = slots_->data() + slot * event_slot::kSize + event_slot::kRecord;
    std::memcpy(p, e.data(), e.size());
    platform::StoreText(p + rpc::kTevName, rpc::kTevNameSize, HostName());
    ASSERT_EQ(platform::PostMessage(main_->handle(), block_->EventMessage(), slot, 0),
              platform::kWindowOk);
    ++posted_;
  }
  // Serves both windows until every posted event was acknowledged.
  void Pump() {
    for (int i = 0; i < 500 && acks_ < posted_; ++i) {
      bool any = false;
      while (main_->DispatchOne()) any = true;
      while (relay_->DispatchOne()) any = true;
      if (!any) main_->Wait(10);
    }
    ASSERT_EQ(acks_, posted_);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) theDataStore->Scheduler().Tick();
  }
  uint32_t ArrayState(int32_t index) {
    RElement* a =
        theDataStore->Dictionary(kTypeArray)->Find(RElementKey(Server()->Key().System(), index));
    return a ? platform::LoadU32(a->Record().data() + api::comp::array::kState) : 0xFFFFFFFF;
  }

  vmr::testing::TempRoot root_;
  vmr::testing::ArraySvcProcess svc_;
  ElementClassRegistry classes_;
  std::filesystem::path folder_;
  std::unique_ptr<REventBlock> block_;
  std::unique_ptr<platform::WindowEndpoint> relay_, main_;
  std::unique_ptr<platform::SharedBlock> slots_;
  uint32_t register_message_ = 0;
  platform::WindowHandle registered_ = platform::kNoWindow;
  size_t next_slot_ = 0;
  int posted_ = 0, acks_ = 0;
  Delivered delivered_;
};

TEST_F(ConsoleEventsEndToEndTest, ADriveFailureReachesTheModelInOrder) {
  EXPECT_EQ(registered_, main_->handle());
  EXPECT_TRUE(theDataStore->Events()->Polling());
  // The event list formats with the service's own catalogues.
  MessageCatalogs().SetFolder(folder_);
  MessageCatalogs().AddFolder(root_.path() / std::string(api::kServiceDirName));
  CountingAlerts screen;
  REventList list(&screen, nullptr);
  RSystemElement* s = Server();
  ASSERT_TRUE(s);
  const int32_t n = s->Key().System();
  const uint32_t array_before = ArrayState(29);
  ASSERT_TRUE(array_before == api::comp::kArrayOk ||
              array_before == api::comp::kArrayFaultTolerant);
  ASSERT_EQ(theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(n, 5))->State(), 2);

  ASSERT_EQ(svc_.Control("fail-drive 5").substr(0, 2), "ok");
  std::vector<api::ApiEvent> raised = NewEvents();
  ASSERT_GE(raised.size(), 3u);
  // The relay delivers them newest first and loses the second one.
  for (size_t i = raised.size(); i-- > 0;) {
    if (i != 1) Push(raised[i]);
  }
  Pump();
  // A server call is under way: the poll waits.
  theDataStore->BeginServerCall();
  Ticks(3);
  EXPECT_TRUE(delivered_.numbers.empty());
  theDataStore->EndServerCall();
  Ticks(3);

  s = Server();
  std::vector<uint32_t> want;  // the service's numbers in the console's numbering
  for (const auto& e : raised)
    want.push_back(platform::LoadU32(e.data() + api::kEvNumber) + s->NumberOffset());
  for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(want[i], want[i - 1] + 1);
  EXPECT_EQ(delivered_.numbers, want);
  for (size_t i = 0; i < delivered_.keys.size(); ++i) {
    EXPECT_EQ(delivered_.keys[i], RElementKey(n, static_cast<int32_t>(want[i])));
  }
  s = Server();
  EXPECT_EQ(theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(n, 5))->State(), 1);
  EXPECT_NE(ArrayState(29), array_before);
  EXPECT_GE(s->UnreadCritical(), 1);
  EXPECT_EQ(s->State(), kServerUnreadCritical);
  EXPECT_TRUE(theDataStore->Events()->Pending().empty());
  ASSERT_EQ(list.Events().size(), raised.size());
  bool drive_failed = false;
  for (const auto& entry : list.Events()) {
    EXPECT_EQ(entry->text.find('%'), std::string::npos) << entry->text;
    drive_failed |= entry->text.rfind("The drive at channel ", 0) == 0 &&
                    entry->text.find(" has failed.") != std::string::npos;
  }
  EXPECT_TRUE(drive_failed);
  EXPECT_GE(screen.windows, 1);  // a critical event opened the critical-event window

  // The service starts a new event log: numbering goes on above the highest number
  // and the configuration is read again.
  const uint32_t highest = s->HighestNumber();
  const uint32_t identity = s->LogIdentity();
  ASSERT_EQ(svc_.Control("restart-log").substr(0, 2), "ok");
  ASSERT_EQ(svc_.Control("raise-event 5 7 3").substr(0, 2), "ok");
  api::ApiEvent fresh{};
  uint32_t cursor = 0;
  EventRequest req{&cursor, fresh.data()};
  ASSERT_EQ(s->Execute(CMD_GET_NEXT_EVENT, req), kStatusOk);
  ASSERT_EQ(platform::LoadU32(fresh.data() + api::kEvNumber), 1u);
  Push(fresh);
  Pump();
  Ticks(3);
  s = Server();
  EXPECT_EQ(delivered_.numbers.back(), highest + 1);
  EXPECT_NE(s->LogIdentity(), identity);
  EXPECT_EQ(s->NumberOffset(), highest);
  EXPECT_FALSE(s->Flags().config_stale);  // read again by the poll
  MessageCatalogs().Clear();
  MessageCatalogs().SetFolder(".");
}

}  // namespace
}  // namespace vmr::console
