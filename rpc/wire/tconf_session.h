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
};

struct LoginText {
  uint16_t kind = 1;
  uint16_t length = 0;
  std::string text;  // "USER password", the password scrambled with the call's seed
};

}  // namespace vmr::rpc
