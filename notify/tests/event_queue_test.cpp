// The notification manager's queue of unread events keeps at most kMaxQueuedEvents:
// beyond that the oldest events to notify go, never the caller's control records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "notify/event_queue.h"
#include "notify/pen_records.h"

namespace vmr::notify {
namespace {

QueuedEvent Of(uint8_t kind, const std::string& text) {
  QueuedEvent e;
  e.kind = kind;
  std::strncpy(e.text.data(), text.c_str(), e.text.size() - 1);
  return e;
}

TEST(EventQueueTest, BeyondTheBoundTheOldestEventsGoAndControlRecordsStay) {
  EventQueue queue;
  std::vector<QueuedEvent> burst = {Of(kEventKindControl, "drop not due")};
  for (size_t i = 0; i < kMaxQueuedEvents + 5; ++i) burst.push_back(Of(kEventKindNotify, std::to_string(i)));
  ASSERT_EQ(queue.Append(burst, 0), 0u);
  size_t dropped = 0;
  const std::vector<QueuedEvent> kept = queue.TakeAll(&dropped);
  EXPECT_EQ(dropped, 6u);
  ASSERT_EQ(kept.size(), kMaxQueuedEvents);
  EXPECT_EQ(kept.front().kind, kEventKindControl);
  EXPECT_STREQ(kept[1].text.data(), "6");
  EXPECT_STREQ(kept.back().text.data(), std::to_string(kMaxQueuedEvents + 4).c_str());
}

}  // namespace
}  // namespace vmr::notify
