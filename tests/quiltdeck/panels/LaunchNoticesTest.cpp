// What a launch finds that the user hears of once, on the bar: curl missing (the hooks post with
// it, and statuses then come from the screens alone), and tiles not reopened, their folders gone.
#include "quiltdeck/panels/LaunchNotices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <any>
#include <filesystem>

#include "quiltdeck/AppTestSupport.h"
#include "quiltdeck/shell/BarMessage.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Lang.h"
#include "platform/runtime/MainLoop.h"
#include "platform/runtime/VirtualMainLoop.h"
#include "platform/runtime/NotificationCenter.h"

namespace quiltdeck {
namespace {

TEST(LaunchNoticesTest, CurlIsLookedForWhereTheHooksRunIt) {
    testing::TempFolder folder;
    const auto place = [&](const std::string& where, bool runnable) {
        std::filesystem::create_directories(folder.path() / where);
        const std::string file = (folder.path() / where / "curl").string();
        testing::writeFile(file, "#!/bin/sh\n");
        ::chmod(file.c_str(), runnable ? 0755 : 0644);
        return (folder.path() / where).string();
    };
    const std::string home = (folder.path() / "home").string();
    const std::string bin = place("bin", true), notRunnable = place("plain", false);
    place("home/.local/bin", true);
    const std::string empty = (folder.path() / "empty").string();
    std::filesystem::create_directories(empty);
    const struct {
        const char* what;
        std::string path, home;
        bool found;
    } rows[] = {
        {"on the PATH", empty + ":" + bin, "/nonexistent", true},
        {"nowhere", empty, "/nonexistent", false},
        {"not runnable", notRunnable, "/nonexistent", false},
        {"an empty PATH", "", "/nonexistent", false},
        {"in ~/.local/bin, which the tiles' launch adds", empty, home, true},
    };
    for (const auto& row : rows) EXPECT_EQ(LaunchNotices::curlFound(row.path, row.home), row.found) << row.what;
}

TEST(LaunchNoticesTest, SaidOnceOnTheBarInTheInterfaceLanguage) {
    platform::runtime::VirtualMainLoop loop;
    platform::runtime::ScopedMainLoop scoped{loop};
    std::vector<BarMessage::Message> said;
    auto saying = platform::runtime::NotificationCenter::defaultCenter().subscribe(
        std::string(BarMessage::didPost),
        [&](const platform::runtime::Notification& note) { said.push_back(std::any_cast<BarMessage::Message>(note.object)); });
    testing::TempFolder folder;
    LaunchNotices::sayIfCurlMissing((folder.path() / "nothing").string(), "/nonexistent");
    LaunchNotices::sayTilesNotReopened({"/home/u/alpha", "/srv/beta"}, "/home/u");
    LaunchNotices::sayTilesNotReopened({}, "/home/u");
    loop.runPending();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].topic, LaunchNotices::curlTopic);
    EXPECT_EQ(said[0].text().shown, "Statuses from the screens alone: curl is missing");
    EXPECT_NE(said[0].text().whole.find("curl is not installed"), std::string::npos);
    EXPECT_EQ(said[1].text().shown, "Tiles not reopened: their folders are gone");
    EXPECT_EQ(said[1].text().whole,
              "Not reopened, their folders renamed or removed: ~/alpha, /srv/beta. The closed tiles history has them");
    // Worded again in the language of the moment.
    Lang::setCurrent(Lang::de);
    EXPECT_EQ(said[0].text().shown, "Status nur von den Bildschirmen: curl fehlt");
    Lang::setCurrent(Lang::en);
}

}  // namespace
}  // namespace quiltdeck
