// One server's stored event log, as the Historic Event Log window shows it: read
// from the server in batches of 20 while the administrator scrolls, joined by the
// server's new events, cleared on request.
//
// What a caller may rely on: the model owns its entries; its view model's rows
// point into them. A new event of its server that the log holds already (same event
// number after the server's number offset) is not added twice. User-interface
// thread only.
#pragma once

#include <memory>
#include <string>

#include "console/core/events/event_list.h"
#include "console/core/model/subject.h"
#include "console/core/sessions/screen_ports.h"
#include "console/monitor/event_view_model.h"
#include "console/monitor/server_collection.h"

namespace vmr::console {

class HistoricLogModel : public RObserver {
 public:
  // The log of server `server_name`; `model` (may be null) gives the filter to
  // start with, the new events and the filter changes of the Preferences (0x8004).
  HistoricLogModel(REventList* model, const std::string& server_name);
  ~HistoricLogModel() override;

  // Reads the number of records and the first batch. False when the server cannot
  // be asked.
  bool Open();
  // The view drew its last row: the next batch while records remain.
  void LastRowShown();
  bool RecordsRemain() const { return view_.Log().RecordsOnServer() > 0; }
  // Asks; on Yes clears the server's log, and on success the rows and both counts.
  bool ClearAll(QuestionPort& questions);
  // A new mask: rows listed again, a batch fetched when fewer than 20 show.
  void SetSeverityMask(uint16_t mask);

  EventViewModel& View() { return view_; }
  const std::string& ServerName() const { return server_; }
  // " - " and the server's name, appended to the window's title.
  std::string TitleSuffix() const { return " - " + server_; }

  void Update(RSubject* subject, uint32_t code, void* data) override;

 private:
  void FetchBatch();

  REventList* model_;
  std::string server_;
  REventSequence entries_;
  EventViewModel view_;
};

}  // namespace vmr::console
