// The leading long of every TCONF and TEV argument record. It must be 0: a call
// that carries anything else fails to decode and is answered GARBAGE_ARGS.
#pragma once

#include <rpc/rpc.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t LeadLong;

// Encodes the value as it stands (senders put 0 there); decoding fails on anything
// but 0.
bool_t xdr_LeadLong(XDR* xdrs, LeadLong* value);

#ifdef __cplusplus
}
#endif
