// Fixed values every component shares.
#pragma once

namespace ixo {

inline constexpr const char* kShellVersion = "1.1.83";
inline constexpr const char* kShellUserAgent = "DORAZodezi/1.0 (Windows)";
inline constexpr const char* kAppTitle = "IXO TV";
// The application host: the page's origin, which no real server answers (".invalid" never
// resolves). Windows serves it as https://<host>/, Linux under its own scheme.
inline constexpr const char* kAppHost = "app.ixotv.invalid";

}  // namespace ixo
