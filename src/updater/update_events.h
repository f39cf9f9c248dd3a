// The "update" page events: {"ev":"update","payload":{"type":"<type>","value":<value>}}.
#pragma once
#include <string>
#include <string_view>

namespace ixo {

std::string buildUpdateProgressEvent(int percent);
// The message is quoted with the updater's JSON rule (bytes below 0x20 left out).
std::string buildUpdateErrorEvent(std::string_view message);
std::string buildUpdateInstallingEvent();

}  // namespace ixo
