// The start that the tests of the real daemons share: rpcbind cleared of the TCONF and
// TEV registrations an earlier test may have left, SIGPIPE ignored (a daemon that ends
// closes its connections under the test), this machine's array service running, and
// the client library on it where a test asks the service itself.
#pragma once

#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>

#include <csignal>
#include <memory>
#include <string>

#include "api/vxm_client.h"
#include "rpc/wire/tconf_protocol.h"
#include "rpc/wire/tev_protocol.h"
#include "testing/arraysvc_process.h"

namespace vmr::rpc::test {

inline void StartArrayServiceForDaemons(std::unique_ptr<vmr::testing::ArraySvcProcess>& service) {
  ::signal(SIGPIPE, SIG_IGN);
  pmap_unset(kTconfProgram, kTconfVersion);
  pmap_unset(kTevProgram, kTevVersion);
  service = std::make_unique<vmr::testing::ArraySvcProcess>();
  ASSERT_TRUE(service->running());
}

// The client library initialised on the running service; the service's folder.
inline void InitialiseClientLibrary(std::string* service_dir) {
  uint16_t major = 0, minor = 0;
  ASSERT_EQ(api::vxmApiInitialize(api::kInitSingleTry, &major, &minor), 0u);
  char path[api::kPayloadSize] = {};
  ASSERT_EQ(api::vxmGetServicePath(0, path, sizeof path), 0u);
  *service_dir = path;
  ASSERT_FALSE(service_dir->empty());
}

}  // namespace vmr::rpc::test
