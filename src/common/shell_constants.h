// Fixed values every component shares.
#pragma once

namespace ixo {

inline constexpr const char* kShellVersion = "1.1.83";
inline constexpr const char* kShellUserAgent = "DORAZodezi/1.0 (Windows)";
inline constexpr const char* kAppTitle = "IXO TV";

}  // namespace ixo
