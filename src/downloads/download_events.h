// The page events of the download manager: the list ("downloads") and the completion notice
// ("notification"), with the texts the completion notice shows.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "downloads/download_index.h"

namespace ixo {

// {"ev":"downloads","payload":{"rows":[...]}}; finalPathOf gives the UTF-8 path of a record's
// finished file, used for the uri of status-8 rows.
std::string buildDownloadListEvent(
    const DownloadStore& store, const std::function<std::string(const DownloadRecord&)>& finalPathOf);

// {"ev":"notification","payload":{"title":"<name escaped>"}}
std::string buildNotificationEvent(std::string_view name);

inline constexpr const char* kNoticeTitle = "Téléchargement terminé";
// "« name » se regarde maintenant sans connexion."
std::string noticeText(std::string_view name);

}  // namespace ixo
