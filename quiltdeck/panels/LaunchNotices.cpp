#include "quiltdeck/panels/LaunchNotices.h"

#include <unistd.h>

#include "quiltdeck/sessions/PathText.h"
#include "quiltdeck/sessions/ShellCommand.h"
#include "quiltdeck/shell/BarMessage.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Log.h"

namespace quiltdeck {

bool LaunchNotices::curlFound(std::string_view path, std::string_view home) {
    std::vector<std::string> folders;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find(':', at), path.size());
        // An empty entry is the current folder, which a hook's shell does not run from.
        if (end > at) folders.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    // And those the tiles' launch adds to it.
    for (std::string& added : ShellCommand::addedFolders(home)) folders.push_back(std::move(added));
    for (const std::string& folder : folders) {
        if (::access((folder + "/curl").c_str(), X_OK) == 0) return true;
    }
    return false;
}

void LaunchNotices::sayIfCurlMissing(std::string_view path, std::string_view home) {
    if (curlFound(path, home)) return;
    Log::write("curl is not installed: the tiles' hooks cannot post, their statuses come from their screens alone");
    BarMessage::say(std::string(curlTopic),
                    [] { return BarMessage::Text{t("statuses_without_curl_brief"), t("statuses_without_curl")}; });
}

void LaunchNotices::sayTilesNotReopened(const std::vector<std::string>& folders, std::string_view home) {
    if (folders.empty()) return;
    std::string shown;
    for (const std::string& folder : folders) {
        if (!shown.empty()) shown += ", ";
        shown += abbreviatingHome(folder, home);
    }
    BarMessage::say(std::string(reopenTopic), [shown] {
        return BarMessage::Text{t("tiles_not_reopened_brief"), t("tiles_not_reopened", {shown})};
    });
}

}  // namespace quiltdeck
