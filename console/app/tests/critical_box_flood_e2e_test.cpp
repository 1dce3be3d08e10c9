// The full console offscreen, left running while a critical event's box waits for its
// answer and the local arraysvc raises 20,000 events through evtsender and the relays
// the console started: the current log goes on taking events while the box is open,
// the console's queue and list stay within their bounds and its memory flat, and once
// the box is answered every event has passed through the list, none lost, none
// logged as dropped, and each critical event raised meanwhile gets its own box.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "console/app/main_frame.h"
#include "console/app/tests/support/frame_test_support.h"
#include "console/core/events/event_dictionary.h"
#include "console/core/events/event_list.h"
#include "console/core/sessions/data_store.h"
#include "console/monitor/ui/settings/small_dialogs.h"
#include "testing/log_recorder.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of live heap bytes; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vmr::console {
namespace {

using test_support::FullDesk;
using test_support::RecordDialogs;
using test_support::RunUntil;

constexpr int kFlood = 20000;
// The flood runs at most this many events ahead of the list.
constexpr int kMaxLag = 300;
// While the box is open: the queue holds at most its bound and one walk back over
// missed events, the list at most its cap, and once the list is full the process
// grows by less than this over the second half of the flood (the queue of a console
// that stops listing grows by about 1 KB an event, some 10 MB there).
constexpr size_t kMaxQueued = kMaxPendingEvents + 1024 + kMaxPullPerTick;
constexpr long kFlatGrowthBytes = 4L * 1024 * 1024;
// The box is answered after this at the latest (the flood takes some 20 s, about 70 s
// under the sanitizers), or once nothing more has been listed for kStillMs after it.
constexpr qint64 kFloodBoundMs = 300000;
constexpr qint64 kStillMs = 20000;

// What the process holds live on its heap (glibc's count over every arena, or the
// address sanitizer's own): the queue of a console that stops listing grows there, and
// unlike resident pages it does not move with how the allocator hands pages back.
long HeldBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 heap = ::mallinfo2();
  return static_cast<long>(heap.uordblks + heap.hblkhd);
#endif
}

// The number of the event a "raise-event" answer ("ok <number>") names; 0 for an error.
uint32_t Raised(const std::string& answer) {
  return answer.rfind("ok ", 0) == 0 ? static_cast<uint32_t>(std::stoul(answer.substr(3))) : 0;
}

// Every entry the list takes, as it takes it: the newest entry after each addition.
class ListedNumbers : public RObserver {
 public:
  void Update(RSubject* subject, uint32_t code, void*) override {
    auto* list = static_cast<REventList*>(subject);
    if (code == kNoteEventAdded && !list->Events().empty()) {
      numbers.push_back(list->Events().front()->number);
      count = numbers.size();
    }
  }
  std::vector<uint32_t> numbers;
  std::atomic<size_t> count{0};  // read by the flood's thread
};

class CriticalBoxFloodTest : public test_support::FullConsoleTest {};

TEST_F(CriticalBoxFloodTest, TheListGoesOnWhileACriticalBoxWaitsAndNoEventIsLost) {
  vmr::testing::LogRecorder log;  // what the console reports to the system's log
  FullDesk desk(folder_.string(), questions_);
  ConsoleSession& session = desk.session;
  ListedNumbers listed;
  std::thread flood;
  std::atomic<bool> flood_done{false};
  std::atomic<uint32_t> last{0};
  bool listed_all = false;
  int boxes = 0;
  size_t waiting_at_open = 0, listed_at_open = 0, most_queued = 0, most_listed = 0;
  uint32_t boxed_number = 0;
  long held_when_full = 0, held_at_end = 0;
  std::vector<std::string> titles;
  RecordDialogs(desk.frame, titles, [&](QDialog& d) {
    if (!qobject_cast<ui::AttentionDialog*>(&d)) return int(QDialog::Rejected);
    if (++boxes > 1) return int(QDialog::Accepted);  // the later boxes, answered at once
    REventList& list = *session.EventList();
    boxed_number = list.Events().front()->number;
    waiting_at_open = list.WaitingCriticalWindows();
    listed_at_open = listed.numbers.size();
    // The flood, from a thread of its own while the box waits in its own loop, as the
    // program runs it: informational events, with one more critical event halfway.
    flood = std::thread([&] {
      // As fast as the console lists them, no more than kMaxLag ahead (the service
      // keeps only its newest 1,000 events to read again); a console that does not
      // list at all is flooded regardless after a while.
      bool paced = true;
      for (int i = 0; i < kFlood; ++i) {
        const auto stalled_after = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (paced && i > kMaxLag && listed.count - listed_at_open < size_t(i - kMaxLag)) {
          if (std::chrono::steady_clock::now() > stalled_after) paced = false;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const uint32_t n = Raised(svc_.Control(i == kFlood / 2 ? "raise-event 12 1 1" : "raise-event 12 1 3"));
        if (n == 0) break;
        last = n;
      }
      flood_done = true;
    });
    // The box is answered once every event of the flood is listed (or after a bound).
    QElapsedTimer open_for, still_since;
    open_for.start();
    still_since.start();
    size_t listed_last = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &d, [&] {
      const size_t now = list.Events().size();
      most_queued = std::max(most_queued, theDataStore->Events()->Waiting());
      most_listed = std::max(most_listed, now);
      if (now >= kMaxEventEntries && held_when_full == 0) held_when_full = HeldBytes();
      listed_all = flood_done && last != 0 && listed.numbers.size() - listed_at_open >= last - boxed_number;
      if (listed_all) held_at_end = HeldBytes();
      // Done, or nothing more comes in for a while after the flood.
      if (listed.numbers.size() != listed_last) {
        listed_last = listed.numbers.size();
        still_since.restart();
      }
      if (listed_all || open_for.elapsed() > kFloodBoundMs || (flood_done && still_since.elapsed() > kStillMs))
        d.accept();
    });
    watch.start(20);
    return d.exec();
  });
  ASSERT_TRUE(desk.StartWithMonitor());
  session.EventList()->Attach(&listed);
  ASSERT_TRUE(RunUntil([&] { return session.Ready(); }, 5000));

  // The event sender takes events from the newest one on once the console has
  // announced itself: critical events until the first box shows (the loop runs in
  // it until it is answered). On a loaded machine one may be raised again before the
  // first has come, and then arrives while the box is open.
  std::vector<uint32_t> primed;
  for (int tries = 0; tries < 20 && boxes == 0; ++tries) {
    primed.push_back(Raised(svc_.Control("raise-event 12 1 1")));
    ASSERT_NE(primed.back(), 0u);
    RunUntil([&] { return boxes > 0; }, 3000);
  }
  ASSERT_GE(boxes, 1) << "no box for a critical event";
  ASSERT_TRUE(flood.joinable());
  flood.join();
  ASSERT_NE(last.load(), 0u) << "the flood did not reach the service";
  // Everything raised after the boxed event: the flood, and a priming event that came late.
  const uint32_t count = last - boxed_number;
  EXPECT_TRUE(listed_all) << "the list took " << listed.numbers.size() - listed_at_open << " of " << count
                          << " events while the box was open";
  EXPECT_LE(most_queued, kMaxQueued);
  EXPECT_LE(most_listed, kMaxEventEntries);
  ASSERT_NE(held_when_full, 0) << "the list never filled while the box was open";
  EXPECT_LT(held_at_end - held_when_full, kFlatGrowthBytes)
      << "grew from " << held_when_full << " to " << held_at_end << " bytes with the list full";

  // Answered: the critical events raised meanwhile have their own boxes then (the
  // flood's, and priming ones not yet listed when the box opened).
  const auto primed_late = std::count_if(primed.begin(), primed.end(), [&](uint32_t n) { return n > boxed_number; });
  const int expected_boxes = 2 + static_cast<int>(waiting_at_open + primed_late);
  EXPECT_TRUE(RunUntil([&] { return boxes == expected_boxes; }, 20000)) << boxes << " boxes";
  RunUntil([] { return false; }, 500);
  EXPECT_EQ(boxes, expected_boxes);
  session.EventList()->Detach(&listed);

  // Every event raised after the boxed one passed through the list once, in order; what the list no longer holds stays in the service's log.
  const std::vector<uint32_t> flood_listed(listed.numbers.begin() + listed_at_open, listed.numbers.end());
  std::vector<uint32_t> expected;
  for (uint32_t n = boxed_number + 1; n <= boxed_number + count; ++n) expected.push_back(n);
  EXPECT_EQ(flood_listed.size(), expected.size());
  std::vector<uint32_t> missing;
  std::set_difference(expected.begin(), expected.end(), flood_listed.begin(), flood_listed.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(flood_listed == expected) << "lost, repeated or out of order; " << missing.size() << " missing, from "
                                        << (missing.empty() ? 0 : missing.front()) << " to "
                                        << (missing.empty() ? 0 : missing.back()) << " (boxed " << boxed_number << ")";
  EXPECT_EQ(session.EventList()->Events().size(), kMaxEventEntries);
  EXPECT_EQ(desk.frame.SystemMonitor()->Events().RowCount(), static_cast<int>(kMaxEventEntries));
  // Nothing was dropped, so nothing is logged as dropped (a slot whose event was
  // taken already is none), and the queue never had to leave events in the log.
  for (const auto& entry : log.entries) {
    EXPECT_EQ(entry.text.find("dropped"), std::string::npos) << entry.text;
    EXPECT_EQ(entry.text.find("wait in its log"), std::string::npos) << entry.text;
  }
}

}  // namespace
}  // namespace vmr::console
