// The one way work reaches the GTK main loop from another thread.
#pragma once
#include <functional>

#include "common/ui_queue.h"

namespace ixo::gtkhost {

// Where a task stands against the loop's other work.
enum class UiPriority {
  Event,   // with the display server's events: before the web engine's messages and painting
  Redraw,  // with GTK's own painting: after input, the web engine's messages and layout, so
           // that paints which come back faster than they end never shut the page out
};

// Queues task to run on the main loop (GLib's default main context), after what is already
// queued at its priority; never runs it inside the caller. Any thread.
void runOnUiThread(std::function<void()> task, UiPriority priority = UiPriority::Event);

// A new open queue on the main loop (common/ui_queue.h); its owner closes it when it goes.
UiQueue openUiQueue(UiPriority priority = UiPriority::Event);

// True on the thread that runs the main loop.
bool onUiThread();

}  // namespace ixo::gtkhost
