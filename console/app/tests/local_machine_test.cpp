// Which server names the local-only console takes as its own machine.
#include "console/app/local_machine.h"

#include <gtest/gtest.h>

namespace vmr::console {
namespace {

TEST(LocalMachineTest, OnlyNamesAndAddressesOfThisMachineCount) {
  const struct {
    const char* name;
    const char* computer;
    bool own;
  } cases[] = {
      {"tower7", "tower7", true},
      {"TOWER7", "tower7", true},
      {"tower7.example.net", "tower7", true},
      {"tower7", "tower7.example.net", true},
      {"localhost", "tower7", true},
      {"127.0.0.1", "tower7", true},
      {"127.1.2.3", "tower7", true},
      {"::1", "tower7", true},
      {"nosuchhost.example", "tower7", false},
      {"tower8", "tower7", false},
      {"tower7.other.net", "tower7.example.net", false},
      {"198.51.100.7", "tower7", false},  // documentation range: no interface holds it
      {"", "tower7", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsThisMachine(c.name, c.computer), c.own) << c.name << " on " << c.computer;
  }
}

}  // namespace
}  // namespace vmr::console
