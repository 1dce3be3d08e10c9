/*
 * Builds the local-only console's entry-point table once and hands out that single copy. Make
 * starts from the stub table, sets local_only, and fills each service slot with a lambda that
 * ignores the first pointer the dispatcher passes and calls the linked library's function of the
 * same name with 0 as its first argument. Whole families are filled by X-macros: each
 * VMR_VXM_*_FUNCTIONS list expands the local macro once per function, so a function added to a
 * list gets a local slot of that family's shape. Record calls go through OnRecord, iterators
 * through ThroughCopy over the library's component, connection or event type, and the odd shapes
 * are written out.
 */
#include "console/core/sessions/local_entry_points.h"

#include "api/service_records.h"
#include "api/vxm_client.h"
#include "console/core/sessions/local_password.h"
#include "vxmapi/service_functions.h"

namespace vmr::console {

namespace {

using vxmapi::OnRecord;
using vxmapi::ThroughCopy;

VxmEntryPoints Make() {
  VxmEntryPoints t = StubEntryPoints();
  t.local_only = true;
  // Only the flags and the version out-pointers reach the library; the two trailing pointers are
  // dropped.
  t.vxmApiInitialize = [](uint32_t flags, uint16_t* major, uint16_t* minor, void*, void*) {
    return api::vxmApiInitialize(flags, major, minor);
  };
  t.vxmApiTerminate = [] { return api::vxmApiTerminate(); };
#define VMR_LOCAL_RECORD_FUNCTION(name, code, request, reply) \
  t.name = [](uint8_t*, uint8_t* r) { return OnRecord<request, reply>(r, [](auto s) { return api::name(0, s); }); };
  // OnRecord is given the request and reply types and the raw record; its lambda calls the library
  // with what OnRecord hands it.
  VMR_VXM_RECORD_FUNCTIONS(VMR_LOCAL_RECORD_FUNCTION)
#undef VMR_LOCAL_RECORD_FUNCTION
#define VMR_LOCAL_WORD_FUNCTION(name, code) t.name = [](uint8_t*, uint32_t w) { return api::name(0, w); };
  VMR_VXM_WORD_FUNCTIONS(VMR_LOCAL_WORD_FUNCTION)
#undef VMR_LOCAL_WORD_FUNCTION
#define VMR_LOCAL_PLAIN_FUNCTION(name, code) t.name = [](uint8_t*) { return api::name(0); };
  VMR_VXM_PLAIN_FUNCTIONS(VMR_LOCAL_PLAIN_FUNCTION)
#undef VMR_LOCAL_PLAIN_FUNCTION
#define VMR_LOCAL_NEXT_COMPONENT(name, code)                                            \
  t.name = [](uint8_t*, uint32_t* c, uint8_t* rec, uint32_t* size) {                    \
    return ThroughCopy<api::ApiComponent>(                                               \
        rec, [&](api::ApiComponent* x) { return api::name(0, c, x, size); });             \
  };
  VMR_VXM_NEXT_COMPONENT_FUNCTIONS(VMR_LOCAL_NEXT_COMPONENT)
#undef VMR_LOCAL_NEXT_COMPONENT
#define VMR_LOCAL_COMPONENT_AT(name, code)                                              \
  t.name = [](uint8_t*, uint32_t i, uint8_t* rec, uint32_t* size) {                     \
    return ThroughCopy<api::ApiComponent>(                                               \
        rec, [&](api::ApiComponent* x) { return api::name(0, i, x, size); });             \
  };
  VMR_VXM_COMPONENT_AT_FUNCTIONS(VMR_LOCAL_COMPONENT_AT)
#undef VMR_LOCAL_COMPONENT_AT
#define VMR_LOCAL_NEXT_CONNECTION(name, code)                                                         \
  t.name = [](uint8_t*, uint32_t* c, uint8_t* rec) {                                                  \
    return ThroughCopy<api::ApiConnection>(rec, [&](api::ApiConnection* x) { return api::name(0, c, x); }); \
  };
  VMR_VXM_NEXT_CONNECTION_FUNCTIONS(VMR_LOCAL_NEXT_CONNECTION)
#undef VMR_LOCAL_NEXT_CONNECTION
#define VMR_LOCAL_CONNECTION_AT(name, code)                                                           \
  t.name = [](uint8_t*, uint32_t i, uint8_t* rec) {                                                   \
    return ThroughCopy<api::ApiConnection>(rec, [&](api::ApiConnection* x) { return api::name(0, i, x); }); \
  };
  VMR_VXM_CONNECTION_AT_FUNCTIONS(VMR_LOCAL_CONNECTION_AT)
#undef VMR_LOCAL_CONNECTION_AT
#define VMR_LOCAL_EVENT_FUNCTION(name, code)                                                   \
  t.name = [](uint8_t*, uint32_t* c, uint8_t* rec) {                                           \
    return ThroughCopy<api::ApiEvent>(rec, [&](api::ApiEvent* x) { return api::name(0, c, x); }); \
  };
  VMR_VXM_EVENT_FUNCTIONS(VMR_LOCAL_EVENT_FUNCTION)
#undef VMR_LOCAL_EVENT_FUNCTION
  t.amValidateCreateArrayDevices = [](uint8_t*, uint8_t* d, uint8_t* r) {
    // The raw pointers are wrapped in spans of the fixed sizes create_request::kSize and
    // validation::kSize.
    return api::amValidateCreateArrayDevices(
        0, api::ConstBytes<api::create_request::kSize>(d, api::create_request::kSize),
        api::Bytes<api::validation::kSize>(r, api::validation::kSize));
  };
  t.vxmGetTimeStamp = [](uint8_t*, uint32_t* s) { return api::vxmGetTimeStamp(0, s); };
  t.vxmCheckPartition = [](uint8_t*, uint8_t* r) {
    constexpr size_t kSize = api::partition_request::kWireSize;
    // Request and reply share one size, so the partition record is answered into the same buffer.
    return OnRecord<kSize, kSize>(r, [](auto s) { return api::vxmCheckPartition(0, s); });
  };
  t.vxmEnableDisableCache = [](uint8_t*, uint8_t* r, uint32_t m) {
    // A reply size of 0: only the request record is passed, with the mode m captured into the
    // lambda.
    return OnRecord<api::cache_switch::kRecordSize, 0>(
        r, [m](auto s) { return api::vxmEnableDisableCache(0, s, m); });
  };
  t.vxmGetNextServerLogEntry = [](uint8_t*, uint32_t m, uint32_t* c, uint8_t* e) {
    // Both log-entry calls give the library a buffer of log_entry::kSize bytes.
    return api::vxmGetNextServerLogEntry(0, m, c, api::Bytes<api::log_entry::kSize>(e, api::log_entry::kSize));
  };
  t.vxmGetServerLogEntry = [](uint8_t*, uint32_t a, uint32_t b, uint8_t* e) {
    return api::vxmGetServerLogEntry(0, a, b, api::Bytes<api::log_entry::kSize>(e, api::log_entry::kSize));
  };
  t.vxmGetNumberOfRecordsInServerLog = [](uint8_t*, uint32_t* c) { return api::vxmGetNumberOfRecordsInServerLog(0, c); };
  // Without a command server the access password is the one in the service's
  // directory: 0, 2000 (no readable file) or 0x30003 (another password).
  t.rmSetReadWritePrivilege = [](VxmSessionRecord, uint32_t, const char* password) {
    // The file is located again on each call; a null password is checked as "", and a service that
    // gives no directory yields an empty path, which Check answers with kStatusPasswordFile.
    return LocalAccessPassword(LocalAccessPassword::ServiceFile()).Check(password ? password : "");
  };
  return t;
}

}  // namespace

const VxmEntryPoints& LocalEntryPoints() {
  // A function-local static: built on the first call, with initialisation guarded by the language,
  // and the same reference returned afterwards.
  static const VxmEntryPoints table = Make();
  return table;
}

}  // namespace vmr::console
