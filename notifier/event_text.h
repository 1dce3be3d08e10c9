// The text of an event's message: the message number of a catalogue file with up to
// ten typed arguments from the event record, as the notifier shows it.
//
// What a caller may rely on: every field of the event is bounded before use. The
// file name is read within its 16 bytes; a string argument must start inside the
// event's string area and end (NUL) there, or it is empty; an argument's text is at
// most kMaxArgumentText characters. More than ten arguments give an empty text; a
// catalogue that is not loaded or a number it does not hold give
// kDescriptionNotAvailable, as the console's readers say. In the catalogue's text
// "%1" to "%9" become the arguments (empty past the argument count), any other "%"
// stays as it is, and each carriage return becomes a carriage return and line feed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/api_records.h"
#include "notifier/event_catalogue.h"

namespace vmr::notifier {

// The text of an event whose message no loaded catalogue holds.
inline constexpr const char* kDescriptionNotAvailable = "Description Not Available";

inline constexpr size_t kMaxArgumentText = 31;

// The texts of the event's arguments 1 to n; empty when it has more than ten.
std::vector<std::string> ArgumentTexts(const api::ApiEvent& event);

// Fills a catalogue text with the argument texts.
std::string FillMessage(const std::string& text, const std::vector<std::string>& arguments);

// The event's message text, from the catalogue loaded as install_dir + file name.
std::string FormatEventMessage(const api::ApiEvent& event, const std::string& install_dir,
                               const CatalogueTable& catalogues);

// Message `number` of catalogue `file`, without arguments.
std::string FormatCatalogueMessage(const std::string& install_dir, const std::string& file,
                                   int32_t number, const CatalogueTable& catalogues);

}  // namespace vmr::notifier
