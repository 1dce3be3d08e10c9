/*
 * Passes the leading long through XDR and fails any decode that is not zero.
 */
#include "rpc/wire/lead_long_xdr.h"

extern "C" bool_t xdr_LeadLong(XDR* xdrs, LeadLong* value) {
  if (!xdr_int32_t(xdrs, value)) return FALSE;
  // The check runs after decoding, so *value holds the number received.
  if (xdrs->x_op == XDR_DECODE && *value != 0) return FALSE;
  return TRUE;
}
