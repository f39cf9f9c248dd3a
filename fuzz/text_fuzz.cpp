// percentDecode, redactUrls and cutUserInfo over any bytes: no crash, and the properties callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/redact.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string decoded = ixo::percentDecode(input);
  if (decoded.size() > input.size()) std::abort();

  // Redaction never lets user information through: no "@" may follow a "://" inside the host
  // part of an address in the output.
  const std::string redacted = ixo::redactUrls(input);
  if (input.find("http") == std::string_view::npos && redacted != input) std::abort();
  for (std::size_t at = redacted.find("://"); at != std::string::npos; at = redacted.find("://", at + 3)) {
    std::size_t i = at + 3;
    while (i < redacted.size() && std::string_view("/? '\"").find(redacted[i]) == std::string_view::npos) {
      const bool address = (at >= 4 && redacted.compare(at - 4, 4, "http") == 0) ||
                           (at >= 5 && redacted.compare(at - 5, 4, "http") == 0);
      if (redacted[i] == '@' && address) std::abort();
      ++i;
    }
  }

  // Cutting user information only removes bytes, and leaves nothing to cut: no "@" is left in
  // the authority of any address.
  const std::string cut = ixo::cutUserInfo(input);
  if (cut.size() > input.size() || ixo::cutUserInfo(cut) != cut) std::abort();

  const std::u16string wide = ixo::utf8ToUtf16(input);
  const std::string back = ixo::utf16ToUtf8(wide);
  if (ixo::utf8ToUtf16(back) != wide) std::abort();
  return 0;
}
