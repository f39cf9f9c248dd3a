/*
 * Builds the JSON text of the updater's page events, putting a type and its value into one payload
 * shape that makeEvent wraps.
 */
#include "updater/update_events.h"

#include "common/json.h"

namespace ixo {
namespace {

// rawValue is inserted unescaped, so callers must pass finished JSON, such as 42 or a quoted
// string.
std::string updateEvent(std::string_view type, std::string_view rawValue) {
  std::string payload = "{\"type\":\"";
  payload += type;
  payload += "\",\"value\":";
  payload += rawValue;
  payload += '}';
  return makeEvent("update", payload);
}

}  // namespace

std::string buildUpdateProgressEvent(int percent) {
  return updateEvent("progress", std::to_string(percent));
}

std::string buildUpdateErrorEvent(std::string_view message) {
  return updateEvent("error", jsonQuoteUpdate(message));
}

std::string buildUpdateInstallingEvent() { return updateEvent("installing", "\"\""); }

}  // namespace ixo
