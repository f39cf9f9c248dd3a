#include "platform/linux/shell_bridge.h"

#include "platform/linux/main_window.h"
#include "web/geom_event.h"

namespace ixo::gtkhost {

void ShellBridge::setVideoActive(bool on) { window_.setVideoActive(on); }
void ShellBridge::applyVideoRect(double x, double y, double w, double h) { window_.applyVideoRect(x, y, w, h); }
void ShellBridge::toggleFullscreenByUser() { window_.toggleFullscreenByUser(); }
void ShellBridge::requestClose() { window_.requestClose(); }
void ShellBridge::sendGeom() { postToPageNow_(formatGeomEvent(window_.geom())); }

}  // namespace ixo::gtkhost
