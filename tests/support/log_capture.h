// The shell log opened in a fresh temporary file for a test's lifetime, and read back.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ixo::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();  // closes the log and deletes the file
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far (the log is unbuffered, so it can be read while open).
  std::string contents() const;
  // The messages written so far, without the "HH:MM:SS.mmm " time and the CR LF.
  std::vector<std::string> messages() const;

 private:
  std::filesystem::path file_;
};

}  // namespace ixo::test
