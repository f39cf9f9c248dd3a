// The desktop notice of a finished download is shown from a thread of the notifier's own: when
// no thread can start, showNotice returns without the notice, and no exception reaches the
// transfer thread that called it (which would end the shell).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/download_notice_linux.h"
#include "support/no_room_for_threads.h"

namespace ixo::gtkhost {
namespace {

int noticeWithoutRoomForAThread() {
  DesktopDownloadNotifier notifier([] { return false; });
  if (!test::leaveNoRoomForThreads()) return 3;
  notifier.showNotice("Téléchargement terminé", "« Film » se regarde maintenant sans connexion.");
  notifier.close();
  return 0;
}

TEST(DownloadNoticeDeathTest, AThreadThatCannotStartLosesTheNoticeNotTheShell) {
  if (!test::kThreadRoomCanBeLimited) GTEST_SKIP() << "built with a sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(noticeWithoutRoomForAThread()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ixo::gtkhost
