/*
 * Carries out one request from a RelayCommandBlock. Management checks the command number and
 * either opens a session itself or finds the session whose handle is in the block and passes it to
 * OnSession; ClientRequest passes the block's buffer to that session's Command call. Sessions and
 * their RPC clients are held in the RelaySessionTable, where opening a name that is already open
 * only adds a reference. Outcome turns each RPC reply into the console's status, and the server's
 * outputs go back into the block only when the reply is ok.
 */
#include "rpc/station/command_relay.h"

#include <algorithm>
#include <cctype>

#include "platform/bytes.h"
#include "rpc/station/open_failure_notice.h"
#include "rpc/station/relay_command_block.h"
#include "rpc/station/station_address.h"
#include "rpc/wire/password_scrambler.h"
#include "rpc/wire/tconf_protocol.h"

namespace vmr::rpc {
namespace {

using namespace relay;
using platform::LoadText;
using platform::LoadU16;
using platform::LoadU32;
using platform::StoreText;
using platform::StoreU16;
using platform::StoreU32;

// The status for the console: the command's failure code when the call failed in
// the RPC runtime, otherwise the command server's own status.
uint32_t Outcome(const TconfClient::Reply& reply, uint32_t failure) {
  // Example: a logon that timed out in the runtime answers kStatusLogonFailed; one that reached
  // the server answers the server's status, zero or not.
  return reply.rpc != RPC_SUCCESS ? failure : reply.status;
}

// The identity field serves both as the relay session's handle in Management and ClientRequest and
// as the identity sent to the server.
CallerSession Caller(const uint8_t* block) {
  CallerSession caller;
  // The server's name travels NUL-padded in the record's 64 bytes.
  StoreText(caller.name.data(), caller.name.size(), LoadText(block + kServerName, kServerNameSize));
  caller.identity = LoadU32(block + kIdentity);
  caller.key = LoadU32(block + kKey);
  return caller;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Scrambles the password word of "USER password" in place; false when the password
// is longer than a password may be.
bool ScrambleLoginPassword(std::string* text, uint16_t seed) {
  size_t i = 0;
  while (i < text->size() && IsBlank((*text)[i])) ++i;
  while (i < text->size() && !IsBlank((*text)[i])) ++i;
  while (i < text->size() && IsBlank((*text)[i])) ++i;
  size_t end = i;
  while (end < text->size() && !IsBlank((*text)[end])) ++end;
  std::string password = text->substr(i, end - i);
  if (!ScramblePassword(password, seed, ScrambleDirection::kScramble)) return false;
  text->replace(i, end - i, password);
  return true;
}

// Command 16's old password: the text at kOldPassword, or the whole one beside it
// when the library put one there that this text is the start of.
std::string OldPassword(const uint8_t* block) {
  // Example: if kOldPassword holds "abc" and the whole field holds "abcdef", "abcdef" is sent; if
  // the whole field holds "xyz", "abc" is sent.
  std::string old_password = LoadText(block + kOldPassword, kOldPasswordSize);
  std::string whole = LoadText(block + kOldPasswordWhole, kOldPasswordWholeSize);
  if (whole.size() > old_password.size() && whole.compare(0, old_password.size(), old_password) == 0) {
    old_password.swap(whole);
  }
  // Zeroes the string that is not returned, so the password text does not stay in freed memory.
  std::fill(whole.begin(), whole.end(), '\0');
  return old_password;
}

bool IsTcp(const uint8_t* transport) {
  return SameText(LoadText(transport, relay::kTransportSize), "TCP");
}

// The relay's one notice: a failure to reach a server is said once, not at every try.
OpenFailureNotice& Notice() {
  // The notice is created on first use and shared by every open that goes through the portmapper.
  static OpenFailureNotice notice;
  return notice;
}

std::unique_ptr<TconfClient> OpenThroughPortmapper(const std::string& server,
                                                   std::chrono::seconds timeout) {
  std::string error;
  auto client = TconfClient::Open(server, timeout, &error);
  // Each outcome is reported for this server, so the notice can tell a first failure from a
  // repeated one.
  if (client) Notice().Succeeded(server);
  else Notice().Failed(server, error);
  return client;
}

}  // namespace

CommandRelay::CommandRelay() : CommandRelay(OpenThroughPortmapper) {}

CommandRelay::CommandRelay(ClientOpener opener) : opener_(std::move(opener)) {}

uint32_t CommandRelay::OpenSession(uint8_t* block) {
  const std::string name = LoadText(block + kServerName, kServerNameSize);
  RelaySessionTable::Entry* entry = sessions_.FindByName(name);
  // The free slot is checked before any connection is made, so no client is opened that could not
  // be stored.
  if (!entry) {
    if (!sessions_.HasFreeEntry()) return kStatusSessionTableFull;
    // A console that names no server gets no client (and does not end the relay).
    std::unique_ptr<TconfClient> client = name.empty() ? nullptr : opener_(name, std::min(call_timeout_, kOpenTimeout));
    if (!client) return kStatusOpenFailed;
    // Once opened, the client waits the full call time-out on each call.
    client->SetTimeout(call_timeout_);
    entry = sessions_.Open(LoadText(block + kTransport, relay::kTransportSize), name, std::move(client));
  } else {
    // A second open of the same name shares the entry and gets back the same handle.
    ++entry->references;
  }
  StoreText(block + kOpenName, kOpenNameSize, entry->name);
  StoreU32(block + kOpenHandle, entry->handle);
  return 0;
}

uint32_t CommandRelay::Management(uint8_t* block) {
  const uint32_t command = LoadU32(block + kCommand);
  // Numbers outside kOpenSession..kChangePassword are refused before any session lookup.
  if (command < kOpenSession || command > kChangePassword) return kStatusUnknownCommand;
  if (command == kOpenSession) return OpenSession(block);
  RelaySessionTable::Entry* entry = sessions_.FindByHandle(LoadU32(block + kIdentity));
  if (!entry) return kStatusSessionNotFound;
  return OnSession(command, *entry, block);
}

uint32_t CommandRelay::OnSession(uint32_t command, RelaySessionTable::Entry& entry,
                                 uint8_t* block) {
  TconfClient& client = *entry.client;
  const CallerSession caller = Caller(block);
  switch (command) {
    case kCloseSession:
      // The entry is not touched again after Release.
      sessions_.Release(&entry);
      return 0;
    case kSetCallTimeout: {
      // A zero time-out would send calls without waiting for their answers.
      call_timeout_ = std::chrono::seconds(std::max<uint32_t>(LoadU32(block + kKey), 1));
      sessions_.ForEachOpen([this](RelaySessionTable::Entry& e) { e.client->SetTimeout(call_timeout_); });
      return 0;
    }
    case kSetRetryTimeout: {
      // Retries belong to datagram transports; a TCP client has none to change.
      timeval retry{};
      retry.tv_sec = LoadU32(block + kKey);
      clnt_control(client.handle(), CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&retry));
      return 0;
    }
    case kLogon: {
      // The claimed length is capped at the field's size, and the length sent is that of the text
      // actually loaded.
      const size_t length = std::min<size_t>(LoadU16(block + kLoginLength), kLoginTextSize);
      LoginText login;
      login.kind = LoadU16(block + kLoginKind);
      login.text = LoadText(block + kLoginText, length);
      login.length = static_cast<uint16_t>(login.text.size());
      // Each call draws a new seed, and that same seed travels with the call.
      const uint16_t seed = DrawCallSeed();
      // A password that the server would refuse is not sent at all.
      if (!ScrambleLoginPassword(&login.text, seed)) return kStatusWrongPassword;
      ConsoleAddr station;
      // A nonzero status from StationAddress is the console's answer, and no logon is sent.
      if (uint32_t status = StationAddress(client.Connection(), &station)) return status;
      uint32_t key = 0;
      CallerSession logon = caller;
      // The logon is sent with key 0; the key the server returns replaces the block's key field
      // only on success.
      logon.key = 0;
      const auto reply = client.Logon(logon, &login, seed, station.Bytes(), &key);
      if (reply.ok()) StoreU32(block + kKey, key);
      return Outcome(reply, kStatusLogonFailed);
    }
    case kLogoff:
      return Outcome(client.Logoff(caller), kStatusLogoffFailed);
    case kNotifyActive:
    case kNotifyRemoveActive: {
      // Over TCP, the station's own address, taken from the connection, is written into the block
      // and sent instead of what the library put there; over any other transport the block's
      // address is sent as it stands.
      if (IsTcp(block + kAddressTransport)) {
        ConsoleAddr station;
        if (uint32_t status = StationAddress(client.Connection(), &station)) return status;
        station.ToBytes(block + kAddress);
      }
      ConsoleAddressBytes address{};
      std::copy_n(block + kAddress, address.size(), address.begin());
      if (command == kNotifyRemoveActive) {
        return Outcome(client.NotifyRemoveActive(caller, &address), kStatusNotifyRemoveActiveFailed);
      }
      uint32_t last_event = 0;
      const auto reply = client.NotifyActive(caller, &address, &last_event);
      if (reply.ok()) StoreU32(block + kLastEvent, last_event);
      return Outcome(reply, kStatusNotifyActiveFailed);
    }
    case kNotifyAddEntry:
    case kNotifyRemoveEntry: {
      // Over TCP, the console address given in the block is resolved against the connection and
      // written back before it is sent.
      if (IsTcp(block + kAddressTransport)) {
        ConsoleAddr console = ConsoleAddr::FromBytes(block + kAddress);
        if (uint32_t status = ResolveConsoleAddress(client.Connection(), &console)) return status;
        console.ToBytes(block + kAddress);
      }
      ConsoleAddressBytes address{};
      std::copy_n(block + kAddress, address.size(), address.begin());
      return command == kNotifyAddEntry
                 ? Outcome(client.NotifyAddEntry(caller, &address), kStatusNotifyAddFailed)
                 : Outcome(client.NotifyRemoveEntry(caller, &address), kStatusNotifyRemoveFailed);
    }
    case kGetNextNotifyEntry: {
      const int32_t index = platform::LoadI32(block + kIndex);
      int32_t next = -1;
      ConsoleAddressBytes address{};
      const auto reply = client.GetNextNotifyEntry(caller, &index, &next, &address);
      if (reply.ok()) {
        // The next index replaces the index that was sent, so repeating the command on the same
        // block steps through the list.
        StoreU32(block + kIndex, static_cast<uint32_t>(next));
        std::copy(address.begin(), address.end(), block + kIndexAddress);
      }
      return Outcome(reply, kStatusGetNextNotifyFailed);
    }
    case kSetReadOnly:
      return Outcome(client.SetReadOnlyPrivilege(caller), kStatusSetReadOnlyFailed);
    case kSetReadWrite: {
      std::string password = LoadText(block + kPassword, kPasswordSize);
      const uint16_t seed = DrawCallSeed();
      // A password the scrambler refuses ends the command with no call made.
      if (!ScramblePassword(password, seed, ScrambleDirection::kScramble)) {
        return kStatusWrongPassword;
      }
      return Outcome(client.SetReadWritePrivilege(caller, &password, seed),
                     kStatusSetReadWriteFailed);
    }
    case kGuestManagement: {
      uint16_t flag = 0;
      const auto reply = client.GuestManagement(caller, LoadU16(block + kGuestOperation), &flag);
      if (reply.ok()) StoreU16(block + kGuestFlag, flag);
      return Outcome(reply, kStatusGuestFailed);
    }
    case kChangeLogonTimeout:
      return Outcome(client.ChangeLogonTimeout(caller, LoadU32(block + kTimeout)),
                     kStatusTimeoutFailed);
    case kChangePassword: {
      std::string old_password = OldPassword(block);
      std::string new_password = LoadText(block + kNewPassword, kNewPasswordSize);
      const uint16_t seed = DrawCallSeed();
      // Both passwords use the one seed that goes with the call; if either is refused, nothing is
      // sent.
      if (!ScramblePassword(old_password, seed, ScrambleDirection::kScramble) ||
          !ScramblePassword(new_password, seed, ScrambleDirection::kScramble)) {
        return kStatusWrongPassword;
      }
      return Outcome(client.ChangePassword(caller, &old_password, &new_password, seed),
                     kStatusChangePasswordFailed);
    }
    // A number inside the accepted range that has no case here is also answered as unknown.
    default:
      return kStatusUnknownCommand;
  }
}

uint32_t CommandRelay::ClientRequest(uint8_t* block) {
  RelaySessionTable::Entry* entry = sessions_.FindByHandle(LoadU32(block + kIdentity));
  if (!entry) return kStatusSessionNotFound;
  // There is no range check here: the command number and the block's buffer go to the Command
  // procedure as they are.
  const auto reply = entry->client->Command(Caller(block), LoadU32(block + kCommand), block + kBuffer);
  return Outcome(reply, kStatusCommandFailed);
}

}  // namespace vmr::rpc
