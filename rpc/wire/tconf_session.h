// What every TCONF call names: the caller's session record (the server's name as the
// console knows it and the console's identity word) and the key its logon answered;
// and the login text of a logon.
#pragma once

#include <cstdint>
#include <string>

#include "rpc/wire/console_address.h"

namespace vmr::rpc {

struct CallerSession {
  ServerName name{};
  uint32_t identity = 0;
  uint32_t key = 0;
  // The address the call came from, as the kernel gives the connection's peer (IPv4
  // text, also for an IPv4-mapped IPv6 peer); empty when unknown. Unlike the addresses
  // a caller names in its arguments, it is no claim.
  std::string peer;
};

struct LoginText {
  uint16_t kind = 1;
  uint16_t length = 0;
  std::string text;  // "USER password", the password scrambled with the call's seed
};

}  // namespace vmr::rpc
