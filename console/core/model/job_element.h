// One job of a server: the service's 588-byte job record, the low 16 bits of the
// record's trailing word, and the job-links-pending word. Never written to a file.
#pragma once

#include <array>

#include "api/service_records.h"
#include "console/core/model/element.h"

namespace vmr::console {

inline constexpr size_t kJobRecordSize = api::job::kSize;
// What the service copies back for a job: the record and its trailing word.
inline constexpr size_t kJobBufferSize = api::job::kWireSize;
inline constexpr uint32_t kJobLinksPendingFlag = 0x40;  // in the schedule flags

using JobRecord = std::array<uint8_t, kJobRecordSize>;

class RJobElement : public RElement {
 public:
  RJobElement();
  std::unique_ptr<RElement> NewSpecies() const override { return std::make_unique<RJobElement>(); }
  void CopyFrom(const RElement& other) override;
  // Reads the job again (command 33 on its server) and applies it.
  void Refresh() override;
  // Tells the job dictionary's observers what a service event means for the job; a
  // removed job (status 34) leaves its server and its dictionary.
  void OnEvent(uint32_t code, const uint8_t* event) override;

  // `buffer` holds kJobBufferSize bytes: the record and its trailing word.
  void SetJob(const uint8_t* buffer);
  const JobRecord& Job() const { return job_; }
  uint16_t TrailingWord() const { return trailing_; }
  uint32_t LinksPending() const { return links_pending_; }
  void SetLinksPending(uint32_t v) { links_pending_ = v; }
  uint32_t JobNumber() const;
  uint8_t JobKind() const { return job_[api::job::kKind]; }
  // The key of its first parent link; the null key when it has none.
  RElementKey Target() const;

 private:
  JobRecord job_{};
  uint16_t trailing_ = 0;
  uint32_t links_pending_ = 0;
};

}  // namespace vmr::console
