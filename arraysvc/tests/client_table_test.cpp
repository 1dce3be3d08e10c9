/*
 * Checks a table of client process ids that holds at most kMaxClients entries. Register answers
 * kStatusNoResource for a new id once the table is full, and answers kStatusOk for an id it
 * already holds without adding an entry. A full table first drops the ids that its liveness check
 * reports gone; the check is given to the constructor, or by default is the system's answer.
 */
#include "arraysvc/client_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "api/service_records.h"

namespace vmr::arraysvc {
namespace {

TEST(ClientTableTest, RefusesPastTheBoundWhileEveryClientLives) {
  // Every pid counts as alive here, so a full table has nothing it can drop to make room.
  ClientTable table([](uint32_t) { return true; });
  for (uint32_t pid = 1; pid <= ClientTable::kMaxClients; ++pid) {
    ASSERT_EQ(table.Register(pid), api::kStatusOk) << pid;
  }
  const uint32_t newcomer = ClientTable::kMaxClients + 1;
  EXPECT_EQ(table.Register(newcomer), api::kStatusNoResource);
  EXPECT_EQ(table.Register(7), api::kStatusOk);  // already in: no new entry needed
  EXPECT_EQ(table.size(), ClientTable::kMaxClients);

  table.Unregister(7);
  EXPECT_EQ(table.Register(newcomer), api::kStatusOk);
  EXPECT_FALSE(table.Contains(7));
}

TEST(ClientTableTest, AFullTableForgetsClientsThatHaveGone) {
  std::set<uint32_t> gone;
  ClientTable table([&gone](uint32_t pid) { return gone.count(pid) == 0; });
  for (uint32_t pid = 1; pid <= ClientTable::kMaxClients; ++pid) table.Register(pid);
  // Marks every even pid as gone; with a bound of 8, pids 1, 3, 5 and 7 stay and the newcomer
  // makes 5, which is 8 / 2 + 1.
  for (uint32_t pid = 2; pid <= ClientTable::kMaxClients; pid += 2) gone.insert(pid);

  EXPECT_EQ(table.Register(ClientTable::kMaxClients + 1), api::kStatusOk);
  EXPECT_EQ(table.size(), ClientTable::kMaxClients / 2 + 1);
  EXPECT_TRUE(table.Contains(1));
  EXPECT_FALSE(table.Contains(2));
}

TEST(ClientTableTest, TheSystemsAnswerTellsAReapedChildFromALiveProcess) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Reaping the child first means its pid no longer names a process, while the test's own pid
  // still does.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);

  ClientTable table;
  table.Register(static_cast<uint32_t>(::getpid()));
  table.Register(static_cast<uint32_t>(child));
  table.ForgetGone();
  EXPECT_TRUE(table.Contains(static_cast<uint32_t>(::getpid())));
  EXPECT_FALSE(table.Contains(static_cast<uint32_t>(child)));
}

}  // namespace
}  // namespace vmr::arraysvc
