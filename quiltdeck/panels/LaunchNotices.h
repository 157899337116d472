#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quiltdeck/sessions/Store.h"

namespace quiltdeck {

// What a launch finds that the user should hear of, on the bar until they have read it whole
// (Ctrl+Shift+I; for the tiles not reopened, the history too). Main thread.
class LaunchNotices {
public:
    LaunchNotices() = delete;

    static constexpr std::string_view curlTopic = "curl";
    static constexpr std::string_view reopenTopic = "reopen";

    // Whether the hook commands find what they post with, curl or else wget, on `path` (a PATH's
    // folders, colon-separated) or in the folders the tiles' launch adds to it.
    static bool hooksCanPost(std::string_view path, std::string_view home);
    // Without either, the tiles' statuses come from their screens alone: said, with what is lost.
    static void sayIfHooksCannotPost(std::string_view path, std::string_view home);
    // The tiles of the last run a launch did not open again (their folders renamed or removed):
    // each folder as the user knows it, once, with the tiles it held, why, and that the history
    // has them.
    static void sayTilesNotReopened(const std::vector<Store::ClosedTile>& tiles, std::string_view home);
};

}  // namespace quiltdeck
