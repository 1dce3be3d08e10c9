/*
 * Turns a MIB value into an extension-agent varbind value. IsSendableType lists the types that
 * SetAsnValue accepts. SetAsnValue frees what *out held before it writes the INTEGER, OCTET STRING
 * or OBJECT IDENTIFIER.
 */
#include "snmp/asn_value.h"

#include <cstring>
#include <string_view>

#include "snmp/varbind_util.h"

namespace vmr::snmp {

namespace {

// Text values go out up to their first NUL, as the C strings they stand for.
std::string_view CText(const std::string& s) {
  // strlen stops at the first embedded NUL, so a text holding "ab\0cd" goes out as the two bytes
  // "ab".
  return std::string_view(s.data(), std::strlen(s.c_str()));
}

}  // namespace

bool IsSendableType(uint8_t type) {
  switch (type) {
    case kValueInteger:
    case kValueIntegerSynonym:
    case kValueText:
    case kValueTextSynonym:
    case kValueOid:
      return true;
    default:
      return false;
  }
}

bool SetAsnValue(VmrAsnAny* out, const MibValue& v) {
  switch (v.type) {
    case kValueInteger:
    case kValueIntegerSynonym:
      AsnFree(out);
      out->type = VMR_ASN_INTEGER;
      out->value.number = v.integer;
      return true;
    case kValueText:
    case kValueTextSynonym:
      return AsnSetText(out, CText(v.text));
    case kValueOid: {
      VmrOid copy{};
      // The OID is copied before AsnFree runs, so a failed copy returns false and leaves *out as
      // it was.
      if (!OidFromVector(&copy, v.oid)) return false;
      AsnFree(out);
      out->type = VMR_ASN_OBJECT_IDENTIFIER;
      out->value.object = copy;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vmr::snmp
