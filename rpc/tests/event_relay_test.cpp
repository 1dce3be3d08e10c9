// The event relay's slots and messages, with a test window standing in for the
// console's main window.
#include "rpc/station/event_relay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/bytes.h"
#include "platform/machine_root.h"
#include "platform/shared_block.h"
#include "rpc/station/event_slots.h"
#include "testing/temp_root.h"

namespace vmr::rpc {
namespace {

using namespace event_slots;

class RpcEventRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Left-overs of an earlier run: the relay starts with an empty block.
    auto old = platform::SharedBlock::Create(kBlockName, kBlockSize);
    ASSERT_TRUE(old);
    std::memset(old->data(), 0xEE, kBlockSize);
    relay_ = EventRelay::Create(&loop_);
    ASSERT_TRUE(relay_);
    ASSERT_TRUE(relay_->has_block());
    block_ = platform::SharedBlock::Open(kBlockName);
    ASSERT_TRUE(block_);
    console_ = Console("console-a", &received_);
  }

  std::unique_ptr<platform::WindowEndpoint> Console(const std::string& title,
                                                    std::vector<platform::WindowMessage>* into) {
    return platform::WindowEndpoint::Create("TestConsole", title,
                                            [into](const platform::WindowMessage& m) {
                                              into->push_back(m);
                                              return 0;
                                            });
  }

  // Sent from this thread, which owns the relay's window: handled at once.
  void ToRelay(uint32_t message, uint64_t wparam, int64_t lparam) {
    ASSERT_EQ(platform::SendMessage(relay_->endpoint().handle(), message, wparam, lparam, 1000), 0);
  }
  void Register(const platform::WindowEndpoint& console) {
    ToRelay(relay_->register_message(), 0, static_cast<int64_t>(console.handle()));
  }

  // Takes the messages waiting for `window` until `count` have arrived.
  static void Drain(platform::WindowEndpoint& window, std::vector<platform::WindowMessage>& got,
                    size_t count) {
    for (int i = 0; i < 1000 && got.size() < count; ++i) {
      if (window.Wait(1000) != platform::WaitResult::kSignaled) break;
      while (window.DispatchOne()) {
      }
    }
  }

  static std::vector<uint8_t> Record(uint32_t number) {
    std::vector<uint8_t> record(kRecordSize, static_cast<uint8_t>(number));
    platform::StoreU32(record.data() + kTevEvent + api::kEvNumber, number);
    platform::StoreText(record.data() + kTevName, kTevNameSize, "server-one");
    return record;
  }

  uint32_t SlotEvent(size_t slot) const {
    return platform::LoadU32(block_->data() + SlotOffset(slot) + kRecord + api::kEvNumber);
  }

  vmr::testing::TempRoot root_;
  RelayLoop loop_;
  std::unique_ptr<EventRelay> relay_;
  std::unique_ptr<platform::SharedBlock> block_;
  std::vector<platform::WindowMessage> received_;
  std::unique_ptr<platform::WindowEndpoint> console_;
};

TEST_F(RpcEventRelay, StartsWithAnEmptyBlockOfFortySlots) {
  EXPECT_EQ(block_->size(), 13080u);
  for (size_t i = 0; i < kBlockSize; ++i) ASSERT_EQ(block_->data()[i], 0) << i;
  EXPECT_EQ(platform::FindWindow(std::string(kWindowClass), std::string(kWindowTitle)),
            relay_->endpoint().handle());
}

TEST_F(RpcEventRelay, EventBeforeTheConsoleRegisteredKeepsItsSlot) {
  auto first = Record(1);
  EXPECT_EQ(relay_->Store(first.data()), kStatusNoConsole);
  EXPECT_EQ(relay_->next_slot(), 0u);
  Register(*console_);
  auto second = Record(2);
  EXPECT_EQ(relay_->Store(second.data()), 0u);
  Drain(*console_, received_, 1);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].message, relay_->event_message());
  EXPECT_EQ(received_[0].wparam, 0u);
  EXPECT_EQ(received_[0].lparam, 0);
  // The whole record sits after the slot's first byte.
  EXPECT_EQ(std::memcmp(block_->data() + kRecord, second.data(), kRecordSize), 0);
  EXPECT_EQ(block_->data()[0], 0);
}

// The slots go round, but a slot is written again only once the console has
// acknowledged it: before, it would be copied half old and half new, or cleared under
// the copy by the acknowledgement of its earlier event.
TEST_F(RpcEventRelay, TheFortyFirstEventWaitsForSlotZerosAcknowledgement) {
  Register(*console_);
  for (uint32_t n = 1; n <= 40; ++n) {
    auto record = Record(n);
    ASSERT_EQ(relay_->Store(record.data()), 0u) << n;
  }
  auto forty_first = Record(41);
  EXPECT_EQ(relay_->Store(forty_first.data()), kStatusNoConsole) << "slot 0 was written before it was acknowledged";
  EXPECT_EQ(SlotEvent(0), 1u);
  EXPECT_EQ(relay_->next_slot(), 0u);
  ToRelay(relay_->event_message(), 1, 0);  // another slot's acknowledgement frees only that one
  EXPECT_EQ(relay_->Store(forty_first.data()), kStatusNoConsole);
  ToRelay(relay_->event_message(), 0, 0);
  ASSERT_EQ(relay_->Store(forty_first.data()), 0u);
  Drain(*console_, received_, 41);
  ASSERT_EQ(received_.size(), 41u);
  for (size_t i = 0; i < 41; ++i) EXPECT_EQ(received_[i].wparam, i % kSlotCount) << i;
  EXPECT_EQ(SlotEvent(0), 41u);
  EXPECT_EQ(SlotEvent(2), 3u);
  EXPECT_EQ(relay_->next_slot(), 1u);

  // A console that registers (again) acknowledges nothing handed to the one before.
  auto next = Record(42);
  EXPECT_EQ(relay_->Store(next.data()), 0u) << "slot 1 was acknowledged";
  EXPECT_EQ(relay_->Store(next.data()), kStatusNoConsole);
  Register(*console_);
  EXPECT_EQ(relay_->Store(next.data()), 0u);
}

TEST_F(RpcEventRelay, AcknowledgementClearsExactlyItsSlot) {
  std::memset(block_->data(), 0xEE, kBlockSize);
  ToRelay(relay_->event_message(), kSlotCount, 0);  // no such slot: nothing changes
  ToRelay(relay_->event_message(), 0x10000 | 5, 0);  // the slot is the low 16 bits
  for (size_t i = 0; i < kBlockSize; ++i) {
    const bool in_slot_five = i >= 1635 && i <= 1961;
    ASSERT_EQ(block_->data()[i], in_slot_five ? 0 : 0xEE) << i;
  }
}

TEST_F(RpcEventRelay, EventsGoToTheLatestRegistration) {
  std::vector<platform::WindowMessage> other_received;
  auto other = Console("console-b", &other_received);
  Register(*console_);
  Register(*other);
  auto record = Record(3);
  ASSERT_EQ(relay_->Store(record.data()), 0u);
  Drain(*other, other_received, 1);
  EXPECT_EQ(other_received.size(), 1u);
  while (console_->DispatchOne()) {
  }
  EXPECT_TRUE(received_.empty());
}

TEST_F(RpcEventRelay, AConsoleThatHasGoneIsForgotten) {
  Register(*console_);
  console_.reset();
  auto record = Record(4);
  EXPECT_EQ(relay_->Store(record.data()), kStatusNoConsole);
  EXPECT_EQ(relay_->console(), platform::kNoWindow);
  EXPECT_EQ(relay_->next_slot(), 0u);
}

TEST_F(RpcEventRelay, CloseMessageEndsTheRelay) {
  ToRelay(platform::kWmClose, 0, 0);
  EXPECT_TRUE(relay_->endpoint().destroyed());
  EXPECT_TRUE(loop_.Run(relay_->endpoint()));
  EXPECT_EQ(platform::FindWindow(std::string(kWindowClass), std::nullopt), platform::kNoWindow);
}

TEST(RpcEventRelayBlock, WithoutABlockEveryEventIsRefused) {
  vmr::testing::TempRoot root;
  // A directory where the block's file would go keeps it from being made.
  std::filesystem::create_directories(platform::ObjectPath("shm", kBlockName));
  RelayLoop loop;
  auto relay = EventRelay::Create(&loop);
  ASSERT_TRUE(relay);
  EXPECT_FALSE(relay->has_block());
  std::vector<uint8_t> record(kRecordSize, 1);
  EXPECT_EQ(relay->Store(record.data()), kStatusNoBlock);
}

}  // namespace
}  // namespace vmr::rpc
