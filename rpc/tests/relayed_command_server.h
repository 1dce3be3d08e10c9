// This machine's command server and a command relay, for the tests of a console that
// reaches a server through them: cmdserver is started and waited for until rpcbind
// names it, then cmdrelay until its window is found. The relay stops first.
#pragma once

#include <memory>
#include <string>

#include "platform/window_endpoint.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/tests/daemon_process.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc::test {

inline bool CommandRelayFound() {
  return platform::FindWindow(std::string(relay::kWindowClass), std::string(relay::kWindowTitle)) !=
         platform::kNoWindow;
}

struct RelayedCommandServer {
  RelayedCommandServer() {
    if (!cmdserver.WaitUntil([] { return Registered(kTconfProgram); })) return;
    cmdrelay = std::make_unique<DaemonProcess>("cmdrelay");
    up = cmdrelay->WaitUntil(CommandRelayFound);
  }

  DaemonProcess cmdserver{"cmdserver"};
  std::unique_ptr<DaemonProcess> cmdrelay;
  bool up = false;  // both came up
};

}  // namespace vmr::rpc::test
