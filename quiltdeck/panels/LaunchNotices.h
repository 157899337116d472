#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quiltdeck {

// What a launch finds that the user should hear of once, on the bar. Main thread.
class LaunchNotices {
public:
    LaunchNotices() = delete;

    static constexpr std::string_view curlTopic = "curl";
    static constexpr std::string_view reopenTopic = "reopen";

    // Whether curl is found on `path` (a PATH's folders, colon-separated) or in the folders the
    // tiles' launch adds to it: the hook commands post with it.
    static bool curlFound(std::string_view path, std::string_view home);
    // Without curl, tiles' statuses come from their screens alone: said once, on the bar.
    static void sayIfCurlMissing(std::string_view path, std::string_view home);
    // The tiles of the last run a launch did not open again (their folders renamed or removed),
    // by folder as the user knows it: which, why, and that the history has them.
    static void sayTilesNotReopened(const std::vector<std::string>& folders, std::string_view home);
};

}  // namespace quiltdeck
