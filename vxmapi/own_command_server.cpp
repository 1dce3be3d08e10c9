#include "vxmapi/own_command_server.h"

#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <algorithm>
#include <string>

#include "platform/bytes.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/wire/tconf_protocol.h"
#include "vxmapi/local_server.h"
#include "vxmapi/own_password.h"
#include "vxmapi/remote_server.h"

namespace vmr::vxmapi::own {
namespace {

constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusNotReached = 0x20007;
constexpr uint16_t kLoginKind = 1;
constexpr size_t kLoginLength = 2;
constexpr size_t kLoginText = 4;
constexpr size_t kLoginTextSize = VXM_LOGIN_RECORD_SIZE - kLoginText;

// A session of the relay to this machine's command server under the local session's
// name, for the life of one call; closed again whatever the call answered.
class RelayedSession {
 public:
  explicit RelayedSession(const VxmSessionRecord& local) {
    const std::string transport = platform::LoadText(local.bytes + kSessTransport, kOpenTransportSize);
    const std::string name = platform::LoadText(local.bytes + kSessName, kSessNameSize);
    status_ = remote::OpenSession(transport, name, &record_);
  }
  ~RelayedSession() {
    if (status_ == kStatusOk) remote::CloseSession(record_);
  }
  RelayedSession(const RelayedSession&) = delete;
  RelayedSession& operator=(const RelayedSession&) = delete;

  bool open() const { return status_ == kStatusOk; }
  const VxmSessionRecord& record() const { return record_; }

 private:
  VxmSessionRecord record_{};
  uint32_t status_ = 0;
};

// The relay's and the session's own failures: this machine's command server was not
// reached (as opposed to an answer of the command server).
bool NotReached(uint32_t status) {
  return status == 0xa0008 || (status >> 16) == 0x0001 || (status >> 16) == 0x0002;
}

// Whether a command server of this machine is registered with its rpcbind; false
// also when no rpcbind answers here (then no console can reach a command server).
bool CommandServerRegistered() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return pmap_getport(&address, rpc::kTconfProgram, rpc::kTconfVersion, IPPROTO_TCP) != 0;
}

// A logon with `text` ("USER password"), as the console's login record carries it.
uint32_t LogonWith(const VxmSessionRecord& relayed, const std::string& text, uint32_t* key) {
  if (text.size() >= kLoginTextSize) return rpc::kStatusWrongPassword;
  uint8_t login[VXM_LOGIN_RECORD_SIZE] = {};
  platform::StoreU16(login, kLoginKind);
  platform::StoreU16(login + kLoginLength, static_cast<uint16_t>(text.size()));
  platform::StoreText(login + kLoginText, kLoginTextSize, text);
  const uint32_t status = remote::ServerLogin(relayed, key, login);
  std::fill(std::begin(login), std::end(login), 0);
  return status;
}

// A superuser's logon with the password.
uint32_t SuperuserLogon(const VxmSessionRecord& relayed, const std::string& password,
                        uint32_t* key) {
  std::string text = "SUPERUSER " + password;
  const uint32_t status = LogonWith(relayed, text, key);
  std::fill(text.begin(), text.end(), '\0');
  return status;
}

// The session the command server wants before it lists or drops a console: a
// cehed's, or, while it refuses cehed logons, the superuser's with the access
// password that this process last found right.
uint32_t AnnouncingLogon(const VxmSessionRecord& relayed, uint32_t* key) {
  const uint32_t status = LogonWith(relayed, "CEHED ", key);
  if (status != rpc::kStatusCehedDisabled) return status;
  std::string password;
  if (!VerifiedOwnPassword(&password)) return status;
  const uint32_t superuser = SuperuserLogon(relayed, password, key);
  std::fill(password.begin(), password.end(), '\0');
  return superuser;
}

}  // namespace

void Announce(const VxmSessionRecord& local, const uint8_t* console_address, bool active) {
  RelayedSession relayed(local);
  if (!relayed.open()) return;
  uint32_t key = 0;
  if (AnnouncingLogon(relayed.record(), &key) != kStatusOk) return;
  uint32_t ignored = 0;
  if (active) {
    remote::NotifyActive(relayed.record(), key, console_address, &ignored);
  } else {
    remote::NotifyRemoveActive(relayed.record(), key, console_address);
  }
  remote::ServerLogout(relayed.record(), key);
}

uint32_t GuestManagement(const VxmSessionRecord& local, uint16_t operation, uint32_t* value) {
  if (operation == rpc::kGuestQuery) {
    // No command server known to this machine's rpcbind: none restricts guests.
    if (!CommandServerRegistered()) {
      *value = 1;
      return kStatusOk;
    }
    // The query needs no logon at the command server. One that cannot be made says
    // so: the flag it would answer was never read.
    RelayedSession relayed(local);
    if (!relayed.open()) return kStatusNotReached;
    uint32_t flag = 0;
    const uint32_t status = remote::GuestManagement(relayed.record(), 0, operation, &flag);
    if (status != kStatusOk) return NotReached(status) ? kStatusNotReached : status;
    *value = flag;
    return kStatusOk;
  }
  std::string password;
  if (!VerifiedOwnPassword(&password)) return rpc::kStatusPrivilegeTooLow;
  RelayedSession relayed(local);
  if (!relayed.open()) return kStatusNotReached;
  uint32_t key = 0;
  uint32_t status = SuperuserLogon(relayed.record(), password, &key);
  std::fill(password.begin(), password.end(), '\0');
  if (status == kStatusOk) {
    status = remote::GuestManagement(relayed.record(), key, operation, value);
    remote::ServerLogout(relayed.record(), key);
  }
  return NotReached(status) ? kStatusNotReached : status;
}

}  // namespace vmr::vxmapi::own
