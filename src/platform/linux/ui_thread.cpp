#include "platform/linux/ui_thread.h"

#include <gdk/gdk.h>

#include <atomic>

namespace ixo::gtkhost {

namespace {

// A task on its way to the main loop. GLib's queue orders the handover, but its locks are not
// seen by ThreadSanitizer (GLib is not built with it): the release/acquire pair on `posted`
// shows it the same order, so that the host's threads can be checked under it.
struct PostedTask {
  std::function<void()> run;
  std::atomic<bool> posted{false};
};

gboolean runTask(gpointer data) {
  auto* task = static_cast<PostedTask*>(data);
  if (task->posted.load(std::memory_order_acquire)) task->run();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<PostedTask*>(data); }

}  // namespace

void runOnUiThread(std::function<void()> task, UiPriority priority) {
  auto* posted = new PostedTask{std::move(task)};
  posted->posted.store(true, std::memory_order_release);
  // Always queued, even on the main thread, so that tasks run in the order they were posted
  // and never inside the caller (like a posted window message).
  g_idle_add_full(priority == UiPriority::Redraw ? GDK_PRIORITY_REDRAW : G_PRIORITY_DEFAULT, runTask, posted,
                  deleteTask);
}

UiQueue openUiQueue(UiPriority priority) {
  return UiQueue([priority](UiQueue::Task task) {
    runOnUiThread(std::move(task), priority);
    return true;
  });
}

bool onUiThread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace ixo::gtkhost
