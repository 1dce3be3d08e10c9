#include "vxmapi/own_command_server.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "api/service_records.h"
#include "api/vxm_client.h"
#include "platform/bytes.h"
#include "rpc/server/command_server_place.h"
#include "rpc/server/password_file.h"
#include "rpc/station/station_address.h"
#include "rpc/station/tconf_client.h"
#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"
#include "vxmapi/local_server.h"
#include "vxmapi/own_password.h"

namespace vmr::vxmapi::own {
namespace {

constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusNotReached = 0x20007;
constexpr uint16_t kLoginKind = 1;
// This machine's own server answers at once or is stalled.
constexpr std::chrono::seconds kCallTimeout{10};

// The port this machine root's command server wrote; 0 when this root runs none (none
// wrote it, the one that did has ended, or the service names no directory), or when
// the file there does not count (*refused is set then: who runs is not known).
uint16_t OwnServerPort(bool* refused) {
  char path[api::kPathReplyMax] = {};
  if (api::vxmGetServicePath(0, path, sizeof path) != 0) return 0;
  path[sizeof path - 1] = '\0';
  if (path[0] == '\0') return 0;
  return rpc::CommandServerPortOfRoot(path, refused);
}

// A connection straight to this machine root's command server, at the port it wrote
// (command_server_place.h), for the life of one call. rpcbind names one command
// server for the whole host, which may be another root's: that one is never called,
// so neither this root's access password nor this console's address reaches it.
class OwnServer {
 public:
  explicit OwnServer(const VxmSessionRecord& local) {
    platform::StoreText(caller_.name.data(), caller_.name.size(),
                        platform::LoadText(local.bytes + kSessName, kSessNameSize));
    caller_.identity = platform::LoadU32(local.bytes + kSessIdentity);
    port_ = OwnServerPort(&refused_);
    if (port_ != 0) client_ = rpc::TconfClient::OpenLoopback(port_, kCallTimeout);
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;
  ~OwnServer() {
    if (client_ && caller_.key != 0) client_->Logoff(caller_);
  }

  // False when this root runs no command server; a place file that does not count
  // says nothing about that, so the server is then taken to run but not reached.
  bool runs() const { return port_ != 0 || refused_; }
  rpc::TconfClient* client() { return client_.get(); }
  const rpc::CallerSession& caller() const { return caller_; }

  // A logon as `user`, with `password` for the superuser; logged off at the end.
  uint32_t Logon(const std::string& user, const std::string& password) {
    if (!client_) return kStatusNotReached;
    const uint16_t seed = rpc::DrawCallSeed();
    std::string scrambled = password;
    if (!rpc::ScramblePassword(scrambled, seed, rpc::ScrambleDirection::kScramble)) {
      return rpc::kStatusWrongPassword;
    }
    rpc::LoginText login;
    login.kind = kLoginKind;
    login.text = user + " " + scrambled;
    login.length = static_cast<uint16_t>(login.text.size());
    std::fill(scrambled.begin(), scrambled.end(), '\0');
    rpc::ConsoleAddr station;
    if (uint32_t status = rpc::StationAddress(client_->Connection(), &station)) return status;
    uint32_t key = 0;
    const uint32_t status = Answer(client_->Logon(caller_, &login, seed, station.Bytes(), &key));
    std::fill(login.text.begin(), login.text.end(), '\0');
    if (status == kStatusOk) caller_.key = key;
    return status;
  }

  // The command server's status, or kStatusNotReached when the call did not reach it.
  static uint32_t Answer(const rpc::TconfClient::Reply& reply) {
    return reply.rpc != RPC_SUCCESS ? kStatusNotReached : reply.status;
  }

 private:
  uint16_t port_ = 0;
  bool refused_ = false;
  std::unique_ptr<rpc::TconfClient> client_;
  rpc::CallerSession caller_;
};

// The session the command server wants before it lists or drops a console: a
// cehed's, or, while it refuses cehed logons, the superuser's with the access
// password that this process last found right.
uint32_t AnnouncingLogon(OwnServer& server) {
  const uint32_t status = server.Logon(rpc::kUserCehed, "");
  if (status != rpc::kStatusCehedDisabled) return status;
  std::string password;
  if (!VerifiedOwnPassword(&password)) return status;
  const uint32_t superuser = server.Logon(rpc::kUserSuperuser, password);
  std::fill(password.begin(), password.end(), '\0');
  return superuser;
}

}  // namespace

void Announce(const VxmSessionRecord& local, const uint8_t* console_address, bool active) {
  OwnServer server(local);
  if (!server.client() || AnnouncingLogon(server) != kStatusOk) return;
  // A TCP console is this station as the command server reaches it, as the command
  // relay announces one.
  rpc::ConsoleAddr console = rpc::ConsoleAddr::FromBytes(console_address);
  if (rpc::SameText(console.transport, "TCP") &&
      rpc::StationAddress(server.client()->Connection(), &console) != kStatusOk) {
    return;
  }
  const rpc::ConsoleAddressBytes address = console.Bytes();
  if (active) {
    uint32_t ignored = 0;
    server.client()->NotifyActive(server.caller(), &address, &ignored);
  } else {
    server.client()->NotifyRemoveActive(server.caller(), &address);
  }
}

uint32_t GuestManagement(const VxmSessionRecord& local, uint16_t operation, uint32_t* value) {
  if (operation == rpc::kGuestQuery) {
    OwnServer server(local);
    // No command server of this root: none restricts guests.
    if (!server.runs()) {
      *value = 1;
      return kStatusOk;
    }
    // The query needs no logon at the command server. One that cannot be made says
    // so: the flag it would answer was never read.
    if (!server.client()) return kStatusNotReached;
    uint16_t flag = 0;
    const uint32_t status = OwnServer::Answer(server.client()->GuestManagement(server.caller(), operation, &flag));
    if (status == kStatusOk) *value = flag;
    return status;
  }
  std::string password;
  if (!VerifiedOwnPassword(&password)) return rpc::kStatusPrivilegeTooLow;
  OwnServer server(local);
  uint32_t status = server.Logon(rpc::kUserSuperuser, password);
  std::fill(password.begin(), password.end(), '\0');
  if (status != kStatusOk) return status;
  uint16_t flag = 0;
  status = OwnServer::Answer(server.client()->GuestManagement(server.caller(), operation, &flag));
  if (status == kStatusOk) *value = flag;
  return status;
}

}  // namespace vmr::vxmapi::own
