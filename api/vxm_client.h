// The client of the array-management service on this machine: one function per service
// command, connection set-up and tear-down, and the event thread.
//
// What a caller may rely on:
// - Every function returns a status: 0 success, a library status of api_records.h
//   (kStatusNotConnected, kStatusSequenceMismatch, kStatusEventRegistration), or the
//   service's own status unchanged (kStatusEndOfEnumeration, kStatusNoNewerEvent, ...).
// - Fields marked out or in/out are written back only when the reply status is 0; any
//   other result leaves the caller's buffers as they were. Pointer arguments must be
//   valid; records are fixed-size spans, so a buffer smaller than the command's record
//   does not compile.
// - The first argument of the command functions is a session word that is ignored.
// - Any thread may call any function. A process runs one request/reply exchange at a
//   time, so replies never reach the wrong thread; the event thread takes its turn too.
// - Call vxmApiInitialize once before the commands and vxmApiTerminate at the end.
//   A failed initialise leaves the library unconnected; a later call tries afresh.
// - The event callback runs on the library's event thread. After
//   vxmUnregisterEventCallback returns, no callback starts any more; it may be called
//   from inside the callback itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "api/api_records.h"
#include "api/service_records.h"

namespace vmr::api {

using Session = uint32_t;
// Called with 1 before a request is written and with 2 after its reply was read (not
// when the exchange failed). It runs inside the exchange and must not call the library.
using BusyHook = void (*)(int phase);
// Receives each new event on the event thread; its result is ignored.
using EventCallback = std::function<int(const ApiEvent* event)>;

template <size_t N>
using Bytes = std::span<uint8_t, N>;
template <size_t N>
using ConstBytes = std::span<const uint8_t, N>;

// ---- Connection ----
// Connects (ten tries with a pause of 2000 ms after each failed one; one try when flags
// holds kInitSingleTry) and registers this process. No try is made once the program
// was asked to stop (platform/stop_request.h), so a stop ends the waiting. *major and *minor receive the
// library version. 0 or kStatusNotConnected.
uint32_t vxmApiInitialize(uint32_t flags, uint16_t* major, uint16_t* minor,
                          uint32_t reserved1 = 0, uint32_t reserved2 = 0);
// Stops the event thread, unregisters and disconnects. 0 or kStatusNotConnected.
// It returns within about a second whatever the service does: the unregistration
// is given a second, and a program asked to stop sends none and cuts every wait
// on the service at once (as vxmUnregisterEventCallback does then).
uint32_t vxmApiTerminate();
uint32_t vxmRegisterClient();
void vxmSetBusyHook(BusyHook hook);
// Cuts this process's waits on the service short once `grace_ms` have passed (0: at
// once): a call waiting for the service then fails with kStatusNotConnected within a
// wait slice of 100 ms (vxmApiInitialize within its pause of 2000 ms), and every later
// call fails at once, until vxmResumeWaits (a grace never delays an earlier cut). For
// a program that must end a thread inside a call, or say goodbye to the service, in a
// bounded time while the service holds its requests without answering (stopped, not
// dead).
void vxmCutWaits(uint32_t grace_ms = 0);
void vxmResumeWaits();
// Sends a packet built whole by the caller (its sequence number included) and returns
// the exchange's result; the reply replaces the packet. A packet whose length word is
// not kRequestLengthWord is not sent: kStatusMalformedRequest at once, also in its
// status word.
uint32_t vxmSubmitRequest(uint32_t ignored, ApiRequest* packet);

// ---- Events ----
// Delivers events newer than the newest one now held by the service.
uint32_t vxmRegisterEventCallback(uint32_t ignored1, uint32_t ignored2, EventCallback callback);
// Delivers every event the service still holds, then the new ones.
uint32_t vxmRegisterEventCallbackAll(uint32_t ignored1, uint32_t ignored2,
                                     EventCallback callback);
// Delivers the events after number `cursor` that the service still holds, then the
// new ones.
uint32_t vxmRegisterEventCallbackAfter(uint32_t cursor, EventCallback callback);
// Stops the event thread; 0 also when it has ended already (stopped before, or ended
// by itself); kStatusEventRegistration when none was started on this connection.
// In a program asked to stop, a fetch the service does not answer ends at once.
uint32_t vxmUnregisterEventCallback(uint32_t ignored1, uint32_t ignored2, uint32_t ignored3);

// ---- Components and connections (cursor 0 starts an enumeration) ----
uint32_t vxmGetNextLogicalComponent(Session, uint32_t* cursor, ApiComponent* component,
                                    uint32_t* buffer_size);
uint32_t vxmGetNextPhysicalComponent(Session, uint32_t* cursor, ApiComponent* component,
                                     uint32_t* buffer_size);
uint32_t vxmGetLogicalComponent(Session, uint32_t index, ApiComponent* component,
                                uint32_t* buffer_size);
uint32_t vxmGetPhysicalComponent(Session, uint32_t index, ApiComponent* component,
                                 uint32_t* buffer_size);
uint32_t vxmGetNextLogicalConnection(Session, uint32_t* cursor, ApiConnection* connection);
uint32_t vxmGetNextPhysicalConnection(Session, uint32_t* cursor, ApiConnection* connection);
uint32_t vxmGetNextPhysLogConnection(Session, uint32_t* cursor, ApiConnection* connection);
uint32_t vxmGetLogicalConnection(Session, uint32_t index, ApiConnection* connection);
uint32_t vxmGetPhysicalConnection(Session, uint32_t index, ApiConnection* connection);
uint32_t vxmGetPhysLogConnection(Session, uint32_t index, ApiConnection* connection);

// ---- Events by command ----
uint32_t vxmGetNextEvent(Session, uint32_t* cursor, ApiEvent* event);
// *cursor receives the newest event number.
uint32_t vxmGetLastEvent(Session, uint32_t* cursor, ApiEvent* event);

// ---- Jobs ----
uint32_t vxmSubmitJob(Session, Bytes<job_request::kWireSize> request);
uint32_t vxmModifySched(Session, Bytes<schedule_request::kWireSize> schedule);
uint32_t vxmChangePriority(Session, Bytes<priority_request::kWireSize> request);
uint32_t vxmDeleteJob(Session, uint32_t job);
uint32_t vxmAbortJob(Session, uint32_t job);
uint32_t vxmGetJob(Session, Bytes<job::kWireSize> job_record);
uint32_t vxmGetNextJob(Session, Bytes<job::kWireSize> job_record);
uint32_t vxmPauseChannelIO(Session, Bytes<pause_request::kWireSize> request);
uint32_t vxmPercentComplete(Session, Bytes<percent_request::kWireSize> request);

// ---- Arrays and spares ----
uint32_t amBlinkLight(Session, Bytes<blink_request::kWireSize> request);
uint32_t amCreateArray(Session, Bytes<create_request::kSize> definition);
uint32_t amChangeAlias(Session, Bytes<alias_request::kWireSize> request);
uint32_t amDeleteArray(Session, ConstBytes<array_request::kWireSize> request);
uint32_t amReactivateArray(Session, ConstBytes<array_request::kWireSize> request);
uint32_t amCreateSpare(Session, Bytes<spare_request::kWireSize> request);
uint32_t amDeleteSpare(Session, Bytes<spare_request::kWireSize> request);
uint32_t amAddPoolSpare(Session, ConstBytes<spare_request::kWireSize> request);
uint32_t amDelPoolSpare(Session, Bytes<spare_request::kWireSize> request);
uint32_t amChangeUnitNum(Session, Bytes<lun_request::kWireSize> request);
uint32_t amDownADrive(Session, ConstBytes<down_request::kWireSize> request);
// Sends a create request for checking; the reply's first validation::kSize payload
// bytes go to *result.
uint32_t amValidateCreateArrayDevices(Session, ConstBytes<create_request::kSize> definition,
                                      Bytes<validation::kSize> result);
uint32_t vxmRescanSCSI(Session);

// ---- Server state, log and paths ----
uint32_t vxmGetTimeStamp(Session, uint32_t* stamp);
uint32_t vxmGetNextServerLogEntry(Session, uint32_t selector, uint32_t* cursor,
                                  Bytes<log_entry::kSize> entry);
uint32_t vxmGetServerLogEntry(Session, uint32_t selector, uint32_t index,
                              Bytes<log_entry::kSize> entry);
uint32_t vxmClearServerLog(Session);
uint32_t vxmGetNumberOfRecordsInServerLog(Session, uint32_t* count);
uint32_t vxmCheckPartition(Session, Bytes<partition_request::kWireSize> request);
// The path is copied with its NUL, cut to fit `capacity` bytes (kPathReplyMax always fits).
uint32_t vxmGetServicePath(Session, char* path, size_t capacity);
uint32_t vxmGetGlobalPath(char* path, size_t capacity);

// ---- Cache and statistics ----
uint32_t vxmGetCacheInfo(Session, Bytes<cache_settings::kWireSize> settings);
uint32_t vxmSetCacheInfo(Session, Bytes<cache_settings::kWireSize> settings);
uint32_t vxmEnableDisableCache(Session, ConstBytes<cache_switch::kRecordSize> request,
                               uint32_t mode);
uint32_t vxmGetCacheStatistics(Session, Bytes<cache_statistics::kSize> statistics);
uint32_t vxmGetProfilerStatistics(Session, Bytes<profiler::kSize> statistics);
uint32_t vxmGetServerInfo(Session, Bytes<server_info::kSize> info);
uint32_t vxmSetCacheBias(Session, ConstBytes<cache_bias::kWireSize> request);

// ---- Service commands without a session word ----
uint32_t vxmServiceCommand64();
uint32_t vxmServiceCommand65();
uint32_t vxmServiceCommand66();

}  // namespace vmr::api
