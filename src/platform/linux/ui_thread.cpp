#include "platform/linux/ui_thread.h"

#include <gdk/gdk.h>

namespace ixo::gtkhost {

namespace {

gboolean runTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void runOnUiThread(std::function<void()> task, UiPriority priority) {
  // Always queued, even on the main thread, so that tasks run in the order they were posted
  // and never inside the caller (like a posted window message).
  g_idle_add_full(priority == UiPriority::Redraw ? GDK_PRIORITY_REDRAW : G_PRIORITY_DEFAULT, runTask,
                  new std::function<void()>(std::move(task)), deleteTask);
}

UiQueue openUiQueue(UiPriority priority) {
  return UiQueue([priority](UiQueue::Task task) {
    runOnUiThread(std::move(task), priority);
    return true;
  });
}

bool onUiThread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace ixo::gtkhost
