// Starting other programs. Arguments are passed as a list and never through a shell, so no
// text in them can change what is run.
// Linux: fork/exec (process_posix.cpp). Windows: CreateProcessW (process_win.cpp), which
// quotes each argument by the rules of the C runtime's command-line parser.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ixo::os {

// Runs argv[0] (a full path) with its arguments, without a window, and waits up to timeoutMs.
// True only when the program ended within the limit with exit code 0. A program still running
// at the limit is left running (on Linux it is no longer our child: nothing waits for it).
bool runAndWait(const std::vector<std::string>& argv, int timeoutMs);

// Starts argv[0] (a full path) detached from this process (its own session on Linux, no
// console on Windows) with workDir as its current folder; it outlives this process.
bool startDetached(const std::vector<std::string>& argv, const std::filesystem::path& workDir);

std::uint32_t currentProcessId();

}  // namespace ixo::os
