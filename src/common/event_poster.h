// How components hand page events to the UI thread. The host gives each component one poster
// at init; it may be called from any thread and takes ownership of the event text. It returns
// false when the event could not be posted (the window is gone): the event is then dropped.
#pragma once
#include <functional>
#include <string>

namespace ixo {

using EventPoster = std::function<bool(std::string eventJson)>;

}  // namespace ixo
