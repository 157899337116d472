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

TEST(LaunchNoticesTest, CurlOrWgetIsLookedForWhereTheHooksRunIt) {
    testing::TempFolder folder;
    const auto place = [&](const std::string& where, bool runnable, const char* program = "curl") {
        std::filesystem::create_directories(folder.path() / where);
        const std::string file = (folder.path() / where / program).string();
        testing::writeFile(file, "#!/bin/sh\n");
        ::chmod(file.c_str(), runnable ? 0755 : 0644);
        return (folder.path() / where).string();
    };
    const std::string home = (folder.path() / "home").string();
    const std::string bin = place("bin", true), notRunnable = place("plain", false), wget = place("wget", true, "wget");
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
        {"wget alone", empty + ":" + wget, "/nonexistent", true},
    };
    for (const auto& row : rows) EXPECT_EQ(LaunchNotices::hooksCanPost(row.path, row.home), row.found) << row.what;
}

TEST(LaunchNoticesTest, SaidOnceOnTheBarInTheInterfaceLanguage) {
    platform::runtime::VirtualMainLoop loop;
    platform::runtime::ScopedMainLoop scoped{loop};
    std::vector<BarMessage::Message> said;
    auto saying = platform::runtime::NotificationCenter::defaultCenter().subscribe(
        std::string(BarMessage::didPost),
        [&](const platform::runtime::Notification& note) { said.push_back(std::any_cast<BarMessage::Message>(note.object)); });
    testing::TempFolder folder;
    LaunchNotices::sayIfHooksCannotPost((folder.path() / "nothing").string(), "/nonexistent");
    // Two tiles on one folder, a shell tile, a folder whose name holds a line break.
    const auto tile = [](std::string cwd, std::string title, bool shell = false) {
        Store::ClosedTile record;
        record.cwd = std::move(cwd);
        record.title = std::move(title);
        record.isShell = shell;
        return record;
    };
    LaunchNotices::sayTilesNotReopened({tile("/home/u/alpha", "Fix the login"), tile("/srv/beta", "shell", true),
                                        tile("/home/u/alpha", "Alpha"), tile("/home/u/two\nlines", "Two")},
                                       "/home/u");
    LaunchNotices::sayTilesNotReopened({}, "/home/u");
    loop.runPending();
    ASSERT_EQ(said.size(), 2u);
    // Both stay until the user has read them.
    EXPECT_TRUE(said[0].lasting && said[0].untilSeen && said[1].lasting && said[1].untilSeen);
    EXPECT_EQ(said[0].topic, LaunchNotices::curlTopic);
    EXPECT_EQ(said[0].text().shown, "Statuses from the screens alone: no curl or wget");
    EXPECT_NE(said[0].text().whole.find("neither curl nor wget is installed"), std::string::npos);
    EXPECT_NE(said[0].text().whole.find("without the running tool's name"), std::string::npos);
    EXPECT_EQ(said[1].text().shown, "Not reopened, folder gone: ~/alpha, /srv/beta, ~/two\u240Alines");
    EXPECT_EQ(said[1].text().whole,
              "Not reopened, their folders renamed or removed: ~/alpha (Fix the login \u00B7 Alpha), /srv/beta (Shell), "
              "~/two\u240Alines (Two). The closed tiles history has them");
    // Worded again in the language of the moment.
    Lang::setCurrent(Lang::de);
    EXPECT_EQ(said[0].text().shown, "Status nur von den Bildschirmen: kein curl oder wget");
    Lang::setCurrent(Lang::en);
}

}  // namespace
}  // namespace quiltdeck
