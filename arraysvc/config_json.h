// The service's configuration file: the whole model as JSON (nlohmann-json), read
// at start and written back atomically when the service stops or is asked to save.
//
// Loading checks what the service relies on and refuses the file with a message
// otherwise: unique component indexes, references that resolve (a channel's adapter,
// a device's channel, an array's members, a spare's device), enclosure counts whose
// status area fits in a record, and values in range. Components without an "index"
// get one after the largest index in the file, in file order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "arraysvc/model.h"

namespace vmr::arraysvc {

// The model of `doc`, or nullopt with *error set.
std::optional<Model> ModelFromJson(const nlohmann::json& doc, std::string* error);
nlohmann::json ModelToJson(const Model& model);

std::optional<Model> LoadModel(const std::filesystem::path& path, std::string* error);
// The file's text for `model`, as SaveModel writes it.
std::string ModelText(const Model& model);
bool SaveModel(const std::filesystem::path& path, const Model& model);

}  // namespace vmr::arraysvc
