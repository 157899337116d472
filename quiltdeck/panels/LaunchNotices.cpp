/*
 * Checks at launch whether the tiles' hook commands have a program to post with, and tells the
 * user on the bar when they do not; it also reports the tiles of the last run that were not opened
 * again. hooksCanPost splits a colon-separated search path, adds the folders ShellCommand adds for
 * the tiles, and looks for an executable curl or wget in each. The two say functions hand
 * BarMessage::sayUntilSeen a topic key and a callback that builds a brief text and a whole text.
 */
#include "quiltdeck/panels/LaunchNotices.h"

#include <unistd.h>

#include <algorithm>

#include "platform/ui/HiddenCharacters.h"
#include "quiltdeck/sessions/PathText.h"
#include "quiltdeck/sessions/ShellCommand.h"
#include "quiltdeck/shell/BarMessage.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Log.h"

namespace quiltdeck {

bool LaunchNotices::hooksCanPost(std::string_view path, std::string_view home) {
    std::vector<std::string> folders;
    // The bound is at <= size so that an entry at the very end is still visited, and npos is
    // clamped to size so the last entry runs to the end. For "/bin::/usr/bin" (14 chars) this
    // gives "/bin", skips the empty middle entry, then gives "/usr/bin"; at becomes 15 and the
    // loop stops. An empty path yields no folders.
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find(':', at), path.size());
        // An empty entry is the current folder, which a hook's shell does not run from.
        if (end > at) folders.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    // And those the tiles' launch adds to it.
    for (std::string& added : ShellCommand::addedFolders(home)) folders.push_back(std::move(added));
    for (const std::string& folder : folders) {
        for (const char* program : {"/curl", "/wget"}) {
            // The folders are tried in order, and each is tried for curl before wget. The first
            // one with execute permission returns true.
            if (::access((folder + program).c_str(), X_OK) == 0) return true;
        }
    }
    return false;
}

void LaunchNotices::sayIfHooksCannotPost(std::string_view path, std::string_view home) {
    // When either program is found, nothing is logged and no message is raised.
    if (hooksCanPost(path, home)) return;
    Log::write("neither curl nor wget is installed: the tiles' hooks cannot post, their statuses come from their "
               "screens alone");
    BarMessage::sayUntilSeen(std::string(curlTopic),
                             [] { return BarMessage::Text{t("statuses_without_curl_brief"), t("statuses_without_curl")}; });
}

void LaunchNotices::sayTilesNotReopened(const std::vector<Store::ClosedTile>& tiles, std::string_view home) {
    // An empty list raises no message.
    if (tiles.empty()) return;
    // Each folder once, in the order its first tile stood, with every tile it held.
    std::vector<std::pair<std::string, std::vector<Store::ClosedTile>>> folders;
    for (const Store::ClosedTile& tile : tiles) {
        // A linear search keeps the folders in first-seen order. For tiles in /a, /b and /a, this
        // gives /a holding two tiles, then /b holding one.
        auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& folder) { return folder.first == tile.cwd; });
        if (it == folders.end()) it = folders.insert(folders.end(), {tile.cwd, {}});
        it->second.push_back(tile);
    }
    // The callback captures copies of the groups and of home as a std::string, because the
    // string_view it came from need not outlive this call.
    BarMessage::sayUntilSeen(std::string(reopenTopic), [folders, home = std::string(home)] {
        std::string brief, whole;
        for (const auto& [cwd, held] : folders) {
            const std::string folder = platform::ui::HiddenCharacters::spelledOut(abbreviatingHome(cwd, home));
            std::string titles;
            for (const Store::ClosedTile& tile : held) {
                // A shell tile as such, by its title where it has one of its own.
                const std::string title = platform::ui::HiddenCharacters::spelledOut(tile.title);
                // A non-shell tile shows its title. A shell tile with no title, or with the plain
                // title "shell", shows the kind's name. Any other shell tile shows shell_named
                // with its title.
                const std::string named = !tile.isShell               ? title
                                          : title.empty() || title == "shell" ? t("kind_shell")
                                                                              : t("shell_named", {title});
                titles += (titles.empty() ? "" : " \u00B7 ") + named;
            }
            // brief lists only the folders, joined by commas. whole adds each folder's titles in
            // parentheses, as "~/a (x · y), ~/b (z)".
            brief += (brief.empty() ? "" : ", ") + folder;
            whole += (whole.empty() ? "" : ", ") + folder + " (" + titles + ")";
        }
        return BarMessage::Text{t("tiles_not_reopened_brief", {brief}), t("tiles_not_reopened", {whole})};
    });
}

}  // namespace quiltdeck
