#include "platform/linux/ui_thread.h"

#include <glib.h>

namespace ixo::gtkhost {

namespace {

gboolean runTask(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void runOnUiThread(std::function<void()> task) {
  // Always queued, even on the main thread, so that tasks run in the order they were posted
  // and never inside the caller (like a posted window message).
  g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new std::function<void()>(std::move(task)),
                  deleteTask);
}

UiQueue openUiQueue() {
  return UiQueue([](UiQueue::Task task) {
    runOnUiThread(std::move(task));
    return true;
  });
}

bool onUiThread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace ixo::gtkhost
