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

// The shell a tile ends in is the user's own, fish as well, where /etc/shells lists it.
TEST(ShellCommandTest, UserShellIsTheListedExecutableLoginShell) {
    testing::TempFolder folder;
    auto shell = [&](const std::string& name, mode_t mode) {
        const std::string path = (folder / name).string();
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string fish = shell("fish", 0755), unlisted = shell("xonsh", 0755), notRunnable = shell("elvish", 0644);
    const std::string listed = "# /etc/shells: valid login shells\n/bin/sh\n/bin/bash\r\n  " + fish + "  \n" + notRunnable +
                               "\n/usr/sbin/nologin\n";
    const std::string posix = "/bin/bash";
    struct Case {
        const char* what;
        const char* environment;
        const char* account;
        std::string expected;
    };
    const Case cases[] = {
        {"fish as $SHELL", fish.c_str(), "/bin/sh", fish},
        {"fish as the account's", nullptr, fish.c_str(), fish},
        {"$SHELL before the account's", "/bin/sh", fish.c_str(), "/bin/sh"},
        {"a line with a CR", "/bin/bash", nullptr, "/bin/bash"},
        {"not in /etc/shells: the account's", unlisted.c_str(), fish.c_str(), fish},
        {"not in /etc/shells, nor is the account's", unlisted.c_str(), unlisted.c_str(), posix},
        {"listed, not executable", notRunnable.c_str(), nullptr, posix},
        {"a relative name", "fish", nullptr, posix},
        {"a comment is no shell", "# /etc/shells: valid login shells", nullptr, posix},
        {"nologin cannot run", "/usr/sbin/nologin-missing", nullptr, posix},
        {"nothing", nullptr, nullptr, posix},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellCommand::chooseUserShell(c.environment, c.account, listed, posix), c.expected) << c.what;
    EXPECT_EQ(ShellCommand::chooseUserShell(fish.c_str(), nullptr, "", posix), posix) << "no /etc/shells";
}

}  // namespace
}  // namespace quiltdeck
