// The one way work reaches the GTK main loop from another thread.
#pragma once
#include <functional>

#include "common/ui_queue.h"

namespace ixo::gtkhost {

// Queues task to run on the main loop (GLib's default main context), after what is already
// queued; never runs it inside the caller. Any thread.
void runOnUiThread(std::function<void()> task);

// A new open queue on the main loop (common/ui_queue.h); its owner closes it when it goes.
UiQueue openUiQueue();

// True on the thread that runs the main loop.
bool onUiThread();

}  // namespace ixo::gtkhost
