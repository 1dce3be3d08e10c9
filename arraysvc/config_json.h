// The service's configuration file: the whole model as JSON (nlohmann-json), read
// at start and written back atomically when the service stops or is asked to save.
//
// Loading checks what the service relies on and refuses the file with a message
// otherwise: unique component indexes, references that resolve (a channel's adapter,
// a device's channel, an array's members, a spare's device), enclosure counts whose
// status area fits in a record, and values in range. Components without an "index"
// get one after the largest index in the file, in file order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <tuple>

#include <nlohmann/json.hpp>

#include "arraysvc/model.h"

namespace vmr::arraysvc {

// The model of `doc`, or nullopt with *error set. Texts longer than the record fields
// that show them are taken whole and named in *notes.
std::optional<Model> ModelFromJson(const nlohmann::json& doc, std::string* error,
                                   std::vector<std::string>* notes = nullptr);
nlohmann::json ModelToJson(const Model& model);

// One server-log record as the file holds it, and back: nullopt (with *error) for a
// record the file could not hold.
nlohmann::json LogRecordToJson(const LogRecord& record);
std::optional<LogRecord> LogRecordFromJson(const nlohmann::json& j, std::string* error);

std::optional<Model> LoadModel(const std::filesystem::path& path, std::string* error,
                               std::vector<std::string>* notes = nullptr);
// The file's text for `model`, as SaveModel writes it.
std::string ModelText(const Model& model);

// The texts of the server log's records as last written. A service writes its model
// after every change, and its log (up to a thousand records) is most of the file, so
// each record is turned into text once, when it is new.
class LogTextCache {
 public:
  using Key = std::tuple<uint32_t, uint32_t, uint32_t>;  // seq, number, time

 private:
  friend std::string ModelText(const Model& model, LogTextCache* cache);
  std::map<Key, std::string> texts_;
};

// The same document as ModelText(model), taking the texts of the records that
// `cache` holds and keeping in it those of `model`'s log.
std::string ModelText(const Model& model, LogTextCache* cache);
bool SaveModel(const std::filesystem::path& path, const Model& model);

}  // namespace vmr::arraysvc
