// The local-only console's events: its poll fetches them from a real arraysvc
// through the linked client library.
#include <gtest/gtest.h>

#include "api/component_record.h"
#include "api/vxm_client.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/model/element_classes.h"
#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/api_binding.h"
#include "console/core/sessions/data_store.h"
#include "console/core/sessions/local_entry_points.h"
#include "platform/bytes.h"
#include "testing/arraysvc_process.h"
#include "testing/temp_root.h"

namespace vmr::console {
namespace {

// Records the numbers of service events that the event dictionary announces as new, in the order
// the announcements arrive, so the test can check both their sequence and their last value.
class Numbers : public RObserver {
 public:
  void Update(RSubject*, uint32_t code, void* data) override {
    // The cast happens for every notification, but the element is read only when the code is
    // kNoteNewEvent, because && stops before State() is called on any other code.
    auto* e = static_cast<REventElement*>(data);
    if (code == kNoteNewEvent && e->State() == kEventStateService) numbers.push_back(e->Number());
  }
  std::vector<uint32_t> numbers;
};

TEST(ConsoleLocalOnlyTest, ThePollFetchesTheServicesEvents) {
  vmr::testing::TempRoot root;
  vmr::testing::ArraySvcProcess svc;
  ASSERT_TRUE(svc.running());
  ElementClassRegistry classes;
  StoreOptions options;
  options.folder = root.path().string();
  options.local_only = true;
  // The store is opened in local-only mode in a folder under the temporary root, so each run
  // starts from an empty store; 0 means it opened.
  ASSERT_EQ(RDataStore::Open("VMRLOCAL.DAT", options), 0u);
  theDataStore->SetApi(&LocalEntryPoints());
  // The store and the client library are bound to the same local entry points before any server is
  // added, since adding one talks to the service through them.
  ASSERT_EQ(InitializeApi(LocalEntryPoints(), kLocalConsoleInitFlags), 0u);
  RSystemElement e;
  e.SetName("local");
  // Perform answers 1 here when the server named "local" was added.
  ASSERT_EQ(theDataStore->Perform(kTypeSystem, kOpAddServer, &e), 1);
  Numbers seen;
  theDataStore->Events()->Attach(&seen);
  // Registering with 0 starts the event poll, which runs on the scheduler's tick; the observer is
  // attached first so no announcement is missed.
  theDataStore->RegisterWithEventRelay(0);
  // The server is looked up by name at each use rather than held as a pointer.
  auto server = [] { return theDataStore->Systems()->FindByName("local"); };
  const int32_t n = server()->Key().System();

  // The service's control channel answers with text starting "ok" when it accepts a command.
  ASSERT_EQ(svc.Control("fail-drive 5").substr(0, 2), "ok");
  // Five ticks give the poll several chances to fetch the failure's events.
  for (int i = 0; i < 5; ++i) theDataStore->Scheduler().Tick();
  // The drive failure is expected to raise at least three events, each numbered one above the one
  // before.
  ASSERT_GE(seen.numbers.size(), 3u);
  for (size_t i = 1; i < seen.numbers.size(); ++i)
    EXPECT_EQ(seen.numbers[i], seen.numbers[i - 1] + 1);
  EXPECT_EQ(seen.numbers.back(), server()->HighestNumber());
  // The device is keyed by this server's system number and the failed drive's index 5.
  EXPECT_EQ(theDataStore->Dictionary(kTypeDevice)->Find(RElementKey(n, 5))->State(), 1);
  EXPECT_EQ(server()->State(), kServerUnreadCritical);

  // A restarted log: the next event is numbered above the highest one.
  const uint32_t highest = server()->HighestNumber();
  ASSERT_EQ(svc.Control("restart-log").substr(0, 2), "ok");
  ASSERT_EQ(svc.Control("raise-event 5 7 3").substr(0, 2), "ok");
  for (int i = 0; i < 3; ++i) theDataStore->Scheduler().Tick();
  // After the log restarts, the raised event continues the numbering from the highest one seen,
  // e.g. highest 12 gives 13.
  EXPECT_EQ(seen.numbers.back(), highest + 1);
  theDataStore->Events()->Detach(&seen);
  RDataStore::Close();
  // The service's client library is shut down so that the next test can bind to a service of its
  // own.
  api::vxmApiTerminate();  // the next test starts its own service
}

}  // namespace
}  // namespace vmr::console
