/*
 * Keeps one job's service record and rereads it from its server with a command. It translates
 * service events about the job into notifications on the job or server dictionary. SetJob is the
 * single path that fills the record, both after a reread and when a caller supplies a buffer.
 */
#include "console/core/model/job_element.h"

#include <cstring>

#include "console/core/model/notification_codes.h"
#include "console/core/model/system_dictionary.h"
#include "console/core/sessions/command_codes.h"
#include "console/core/sessions/data_store.h"
#include "platform/bytes.h"

namespace vmr::console {

RJobElement::RJobElement() : RElement(kTypeJob) {
  job_.fill(0);
  // A new job starts with a zeroed record whose priority byte is medium.
  job_[api::job::kPriority] = api::kPriorityMedium;
}

void RJobElement::CopyFrom(const RElement& other) {
  if (&other == this) return;
  RElement::CopyFrom(other);
  if (auto* j = dynamic_cast<const RJobElement*>(&other)) {
    // When the other element is not a job, only the base element part is copied.
    job_ = j->job_;
    trailing_ = j->trailing_;
    links_pending_ = j->links_pending_;
  }
}

void RJobElement::SetJob(const uint8_t* buffer) {
  std::memcpy(job_.data(), buffer, kJobRecordSize);
  // The trailing word sits after the record in the buffer, and only its low 16 bits are kept.
  trailing_ = static_cast<uint16_t>(platform::LoadU32(buffer + api::job::kTrailingWord));
  SetState(job_[api::job::kState]);
  // The pending flag is taken from the record only while the stored value is zero. Once it is set,
  // it holds the flag bit 0x40 until SetLinksPending clears it.
  if (links_pending_ == 0) {
    links_pending_ = platform::LoadU32(job_.data() + api::job::kFlags) & kJobLinksPendingFlag;
  }
}

uint32_t RJobElement::JobNumber() const { return platform::LoadU32(job_.data() + api::job::kNumber); }

RElementKey RJobElement::Target() const {
  return ParentLinks().empty() ? RElementKey::Null() : ParentLinks().front().Key();
}

void RJobElement::Refresh() {
  if (!theDataStore || !theDataStore->Systems()) return;
  RSystemElement* server = theDataStore->Systems()->FindServer(SystemKey());
  if (!server) return;
  // The buffer is sized for the full reply and carries the current record as the request. A failed
  // command leaves the job as it was.
  std::array<uint8_t, kJobBufferSize> buffer{};
  std::memcpy(buffer.data(), job_.data(), kJobRecordSize);
  if (server->Execute(CMD_GET_JOB, buffer.data(), buffer.size()) == 0) SetJob(buffer.data());
}

void RJobElement::OnEvent(uint32_t code, const uint8_t* event) {
  if (code != kServiceEvent || !event || !theDataStore) return;
  RElementDictionary* jobs = theDataStore->Dictionary(kTypeJob);
  RElementDictionary* systems = theDataStore->Dictionary(kTypeSystem);
  if (!jobs || !systems) return;
  const uint16_t category = platform::LoadU16(event + api::kEvCategory);
  const uint16_t status = platform::LoadU16(event + api::kEvStatusCode);
  if (category == api::kCatJobStarted) {
    // Jobs whose kind byte is 0 are not reported for start, end or creation.
    if (JobKind() != 0) jobs->Notify(kNoteJobArrayEvent, this);
  } else if (category == api::kCatJobEnded) {
    // The job is reread before notifying, so observers see its final record.
    Refresh();
    if (JobKind() == api::kJobInitialize) systems->Notify(kNoteInitializeJobEvent, this);
    if (JobKind() != 0) jobs->Notify(kNoteJobRefreshed, this);
  } else if (category == api::kCatJob) {
    if (status == api::kEvsJobCreated) {
      if (JobKind() != 0) jobs->Notify(kNoteJobAppeared, this);
    } else if (status == api::kEvsJobRemoved) {
      // Observers hear of the removal before the server's child link goes away, and the key is
      // copied first so it survives that removal.
      jobs->Notify(kNoteJobEnded, this);
      // The job leaves with its last link; it stays alive until the event has been
      // handed on (the caller holds an ElementRetirementScope).
      const RElementKey key = Key();
      if (RElement* server = FindStored(kTypeSystem, SystemKey())) {
        server->RemoveChildLink(kTypeJob, key);
      }
    } else if (status == api::kEvsJobProgress || status == api::kEvsJobScheduleChanged) {
      Refresh();
      // Observers receive a detached copy of the refreshed job, not the stored element.
      auto copy = Copy();
      jobs->Notify(kNoteJobChanged, copy.get());
    }
  }
}

}  // namespace vmr::console
