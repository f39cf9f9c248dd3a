// build-id.txt: the identity of one build of the web UI. The installed one lives in the UI
// folder, the one last loaded in the data folder; when they differ the HTTP cache is emptied
// before the page loads. Plain C++ (no OS call), so any host can use it.
#pragma once
#include <filesystem>
#include <string>

namespace ixo {

// At most the first 255 bytes, without trailing CR, LF and spaces (a tab stays). Empty when
// the file cannot be read.
std::string readBuildId(const std::filesystem::path& file);

// Writes the id (no line end), creating or replacing the file. An empty id writes nothing.
void saveBuildId(const std::filesystem::path& file, const std::string& id);

}  // namespace ixo
