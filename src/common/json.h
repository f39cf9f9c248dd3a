// JSON string rules. Each producer of page events has its own, kept here side by side so
// they are not confused: event JSON is assembled by hand from fixed fragments.
#pragma once
#include <string>
#include <string_view>

namespace ixo {

// Player events and track lists: quotes the text; escapes " \ LF CR TAB as \" \\ \n \r \t and
// any other byte below 0x20 as \u00xx (lower-case hex). Every other byte is copied.
std::string jsonQuote(std::string_view text);

// Download manager (list uris, notice titles): escapes without adding quotes; " and \ get a
// backslash, bytes below 0x20 become \u00xx (lower-case hex), every other byte is copied.
std::string jsonEscapeDownload(std::string_view text);

// Updater messages: quotes the text; " and \ get a backslash, bytes below 0x20 are left out.
std::string jsonQuoteUpdate(std::string_view text);

// The event envelope {"ev":"<name>","payload":<payload>}; neither part is escaped.
std::string makeEvent(std::string_view name, std::string_view payload);

}  // namespace ixo
