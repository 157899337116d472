#include "quiltdeck/sessions/ShellCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "quiltdeck/AppTestSupport.h"

#include "quiltdeck/sessions/ProcessCapture.h"

namespace quiltdeck {
namespace {

using namespace std::chrono_literals;

struct QuoteCase {
    const char* name;
    std::string word;
    std::string quoted;
    friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }
};

class ShellQuoting : public ::testing::TestWithParam<QuoteCase> {};

// Each word is one shell word that the shell gives back unchanged.
TEST_P(ShellQuoting, QuotesAndSurvivesTheShell) {
    const auto& c = GetParam();
    EXPECT_EQ(ShellCommand::quoteForShell(c.word), c.quoted);
    platform::runtime::ChildProcess::Options process;
    process.arguments = {"/bin/sh", "-c", "printf '%s|' " + c.quoted};
    const auto result = ProcessCapture::run(process, 10s);
    ASSERT_TRUE(result);
    std::string expected = c.word;
    std::erase(expected, '\0');
    EXPECT_EQ(result->output, expected + "|");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellQuoting,
                         ::testing::Values(QuoteCase{"Empty", "", "''"}, QuoteCase{"Quote", "a'b", "'a'\\''b'"},
                                           QuoteCase{"OnlyQuotes", "''", "''\\'''\\'''"},
                                           QuoteCase{"Specials", "$HOME `id` \"x\" \\n; *", "'$HOME `id` \"x\" \\n; *'"},
                                           QuoteCase{"LineFeed", "two\nlines", "'two\nlines'"},
                                           QuoteCase{"Nul", std::string("cut\0off", 7), "'cutoff'"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShellCommandTest, LoginShellIsAKnownExecutableShellOrBash) {
    const char* cases[][3] = {{"/bin/dash", "/bin/sh", "/bin/dash"},       {nullptr, "/bin/sh", "/bin/sh"},
                              {"/usr/bin/fish", "/bin/sh", "/bin/sh"},     {"/nonexistent/zsh", nullptr, "/bin/bash"},
                              {"bash", "/usr/sbin/nologin", "/bin/bash"}, {"", "", "/bin/bash"}};
    for (const auto& c : cases) EXPECT_EQ(ShellCommand::chooseShell(c[0], c[1]), c[2]) << (c[0] ? c[0] : "null");
}

// The folders looked in for what the launch finds on the PATH are those the export adds.
TEST(ShellCommandTest, TheAddedFoldersAreThoseTheExportAdds) {
    std::string added;
    for (const std::string& folder : ShellCommand::addedFolders("$HOME")) added += ":" + folder;
    EXPECT_EQ(ShellCommand::pathExport, "export PATH=\"$PATH" + added + "\"; ");
}

// The shell a tile ends in is the user's own, fish as well, where /etc/shells lists it.
// The shell a tile ends in is the user's as a terminal starts it: $SHELL where it names a program
// this user may run, listed in /etc/shells or not (tmux, a zsh of the user's own), else the
// account's; where the user's shell cannot be used, the tile says which, why and what runs.
TEST(ShellCommandTest, UserShellIsTheOneSetWhereItRuns) {
    testing::TempFolder folder;
    auto shell = [&](const std::string& name, mode_t mode) {
        const std::string path = (folder / name).string();
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
        return path;
    };
    // A zsh outside /etc/shells (a package manager's in the home folder), one not executable, and
    // nologin, by name, so that the rows hold on any machine.
    const std::string zsh = shell("zsh", 0755), notRunnable = shell("elvish", 0644), nologin = shell("nologin", 0755);
    const std::string missing = (folder / "gone" / "zsh").string(), posix = "/bin/bash";
    const std::string folderPath = folder.path().string();
    struct Case {
        const char* what;
        const char* environment;
        const char* account;
        std::string runs;
        std::string said;
    };
    const Case cases[] = {
        {"$SHELL", "/bin/sh", zsh.c_str(), "/bin/sh", ""},
        {"an unlisted zsh as $SHELL", zsh.c_str(), "/bin/sh", zsh, ""},
        {"the account's, with no $SHELL", nullptr, zsh.c_str(), zsh, ""},
        {"an empty $SHELL", "", zsh.c_str(), zsh, ""},
        {"$SHELL missing: the account's", missing.c_str(), zsh.c_str(), zsh,
         "  The shell " + missing + " (SHELL) is not there; this tile runs " + zsh + "."},
        {"$SHELL missing, no account shell", missing.c_str(), nullptr, posix,
         "  The shell " + missing + " (SHELL) is not there; this tile runs /bin/bash."},
        {"$SHELL not runnable", notRunnable.c_str(), nullptr, posix,
         "  The shell " + notRunnable + " (SHELL) may not be run by this user; this tile runs /bin/bash."},
        {"$SHELL a folder", folderPath.c_str(), nullptr, posix,
         "  The shell " + folderPath + " (SHELL) is not a program; this tile runs /bin/bash."},
        {"$SHELL a bare name", "zsh", nullptr, posix, "  The shell zsh (SHELL) is not a full path; this tile runs /bin/bash."},
        {"nologin as the account's", nullptr, nologin.c_str(), posix,
         "  The shell " + nologin + " (the account's) opens no session; this tile runs /bin/bash."},
        {"both unusable: $SHELL is said", missing.c_str(), nologin.c_str(), posix,
         "  The shell " + missing + " (SHELL) is not there; this tile runs /bin/bash."},
        {"nothing set", nullptr, nullptr, posix, ""},
    };
    for (const Case& c : cases) {
        const auto chosen = ShellCommand::chooseUserShell(c.environment, c.account, posix);
        EXPECT_EQ(chosen.path, c.runs) << c.what;
        EXPECT_EQ(chosen.note, c.said) << c.what;
    }
    // The machine's own: tmux (which /etc/shells lists on Debian) runs as the user's shell.
    if (::access("/usr/bin/tmux", X_OK) == 0) {
        EXPECT_EQ(ShellCommand::chooseUserShell("/usr/bin/tmux", nullptr, posix).path, "/usr/bin/tmux");
    }
    EXPECT_EQ(ShellCommand::chooseUserShell(nullptr, "/usr/sbin/nologin", posix).path, posix);
}

}  // namespace
}  // namespace quiltdeck
