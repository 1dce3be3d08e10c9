// For tests that register with or look up programs in this machine's portmapper.
// rpcbind is one per host and is not started by the tests: a test that needs it
// fails at once with a message saying how to start it, instead of timing out.
#pragma once

#include <gtest/gtest.h>

namespace vmr::testing {

// True when a portmapper answers the null procedure on 127.0.0.1 port 111 (TCP).
bool RpcbindRunning();

// Base fixture for such tests: SetUp() fails the test when rpcbind is not running.
class RpcbindTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// The same check for fixtures with a base of their own: a fatal failure when
// rpcbind is not running (use ASSERT_NO_FATAL_FAILURE(RequireRpcbind())).
void RequireRpcbind();

// True inside a machine of the test's own (testing/vmr-test-ns): its rpcbind is the
// test's to stop and start; the machine's never is.
bool InOwnTestMachine();

// Inside a machine of the test's own: kills its rpcbind, removes what rpcbind saved of
// its registrations and starts it again, so that it knows none (a cold start). False
// when that could not be done or rpcbind did not come back within seconds.
bool RestartRpcbindCold();

}  // namespace vmr::testing
