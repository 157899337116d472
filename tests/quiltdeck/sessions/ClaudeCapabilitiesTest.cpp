/*
 * Tests how ClaudeCapabilities works out which command-line flags the installed claude binary
 * supports, against a fake CLI in a temporary home. binaryKey names a binary by its resolved path
 * and its modification time in whole seconds. That key chooses the Defaults entry holding a cached
 * flag list, which probe answers from before it runs anything, then refreshes by running the
 * binary with --help. Each test starts from reset state on a virtual main loop and reads only the
 * log written since it began.
 */
#include "quiltdeck/sessions/ClaudeCapabilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/runtime/VirtualMainLoop.h"
#include "quiltdeck/AppTestSupport.h"
#include "quiltdeck/sessions/Defaults.h"
#include "quiltdeck/shell/Log.h"
#include "support/FakeClaudeHome.h"

namespace quiltdeck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every flag ClaudeCapabilities knows, as a set: what a full probe of a fake CLI that drops none
// of them reports.
const std::set<std::string> allFlags(ClaudeCapabilities::knownFlags.begin(), ClaudeCapabilities::knownFlags.end());

// Sets access and modification time together; AT_SYMLINK_NOFOLLOW changes a link's own times, so a
// link's key can be told from its target's.
void setModified(const std::string& path, time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The Defaults key for the flags cached for the binary found now, with "none" standing in when
// there is none.
std::string cacheKey() { return "claude.flags." + ClaudeCapabilities::binaryKey().value_or("none"); }

class ClaudeCapabilitiesTest : public ::testing::Test {
protected:
    ClaudeCapabilitiesTest() {
        // Reset comes before the log is measured, so no earlier probe's lines fall inside what
        // logged() returns.
        ClaudeCapabilities::reset();
        logStart = logged().size();
    }
    ~ClaudeCapabilitiesTest() override { ClaudeCapabilities::reset(); }

    std::string logged() {
        // Flushed first so that lines still buffered are in the file being read.
        Log::flush();
        return testing::readFile(Log::url()).substr(logStart);
    }
    // Probes; waits for `done` and for the log line that ends every probe.
    void probeAndWait(const std::function<void()>& onDone = [] {}) {
        bool done = false;
        // onDone runs first, so its checks see state from before done is set.
        ClaudeCapabilities::probe([&] { onDone(), done = true; });
        ASSERT_TRUE(loop.runUntil([&] { return done && logged().find("  claude ") != std::string::npos; }, 60s));
    }

    size_t logStart = 0;
    testing::FakeClaudeHome home;
    platform::runtime::VirtualMainLoop loop;
    platform::runtime::ScopedMainLoop scoped{loop};
};

TEST_F(ClaudeCapabilitiesTest, KeyResolvesLinksSkipsBrokenOnesAndTruncatesSeconds) {
    if (fs::exists("/opt/homebrew/bin/claude") || fs::exists("/usr/local/bin/claude")) GTEST_SKIP();
    const std::string version = home.path() + "/versions/2.1/claude", npm = home.path() + "/.npm-global/bin/claude";
    home.installClaude(version);
    home.installClaude(npm);
    // Nanoseconds are dropped, not rounded: 1700000000.999999999 keys as 1700000000.
    setModified(version, 1700000000, 999999999);
    // -3 s plus 0.5 s is -2.5 s, which keys as -2: truncation toward zero.
    setModified(npm, -3, 500000000);
    setModified(home.claudePath(), 1234);
    EXPECT_EQ(ClaudeCapabilities::binaryKey(), home.claudePath() + "@1234");
    fs::remove(home.claudePath());
    // A link at the usual path keys under its target's path and time.
    fs::create_symlink(version, home.claudePath());
    EXPECT_EQ(ClaudeCapabilities::binaryKey(), version + "@1700000000");
    // The link is now broken and is skipped, so the npm binary is next.
    fs::remove(version);
    EXPECT_EQ(ClaudeCapabilities::binaryKey(), npm + "@-2");
    fs::remove(npm);
    EXPECT_EQ(ClaudeCapabilities::binaryKey(), std::nullopt);
}

TEST_F(ClaudeCapabilitiesTest, CachedKeyAnswersBeforeAnyProcessThenRefreshes) {
    // A cached list under the current key lets probe answer before any process runs; the help run
    // then replaces it with all flags.
    Defaults::standard().setStringArray(cacheKey(), {"--settings"});
    probeAndWait([&] {
        EXPECT_TRUE(home.calls().empty());
        EXPECT_EQ(ClaudeCapabilities::flags(), std::set<std::string>{"--settings"});
        EXPECT_TRUE(ClaudeCapabilities::installed());
    });
    EXPECT_EQ(ClaudeCapabilities::flags(), allFlags);
    EXPECT_EQ(Defaults::standard().stringArray(cacheKey())->size(), allFlags.size());
}

TEST_F(ClaudeCapabilitiesTest, NewModificationTimeProbesBeforeDone) {
    setModified(home.claudePath(), 1000);
    Defaults::standard().setStringArray(cacheKey(), {"--settings"});
    // The new time changes the key, so the entry just written no longer applies and --help runs
    // before done.
    setModified(home.claudePath(), 2000);
    probeAndWait([&] {
        ASSERT_EQ(home.calls().size(), 1u);
        EXPECT_EQ(home.calls()[0].arguments, std::vector<std::string>{"--help"});
        EXPECT_EQ(ClaudeCapabilities::flags(), allFlags);
    });
}

TEST_F(ClaudeCapabilitiesTest, FlagsMissingFromTheHelpAreLeftOutAndLoggedSorted) {
    home.setVariable("FAKE_CLAUDE_HELP_DROP", "--continue");
    probeAndWait();
    EXPECT_TRUE(ClaudeCapabilities::snapshot().allows("--resume"));
    EXPECT_FALSE(ClaudeCapabilities::snapshot().allows("--continue"));
    // Sorted by bytes: "--" comes before "-n" because '-' sorts below 'n'.
    EXPECT_NE(logged().find("  claude found, flags: --allowedTools --append-system-prompt --chrome "
                            "--disable-slash-commands --disallowedTools --model --name --no-session-persistence "
                            "--permission-mode --resume --session-id --settings --strict-mcp-config --tools -n\n"),
              std::string::npos);
    EXPECT_EQ(ClaudeCapabilities::flagsIn("use -n or --model"), (std::set<std::string>{"-n", "--model"}));
    // One flag's name inside another's is not that flag.
    EXPECT_EQ(ClaudeCapabilities::flagsIn("  --disallowedTools <tools...>"), std::set<std::string>{"--disallowedTools"});
}

TEST_F(ClaudeCapabilitiesTest, MissingCliIsLoggedAndAllowsNothing) {
    // A missing CLI still counts as probed, but allows no flag.
    home.removeClaude();
    probeAndWait();
    EXPECT_NE(logged().find("  claude not found\n"), std::string::npos);
    EXPECT_TRUE(ClaudeCapabilities::probed());
    EXPECT_FALSE(ClaudeCapabilities::installed() || ClaudeCapabilities::snapshot().allows("--settings"));
}

TEST_F(ClaudeCapabilitiesTest, HangingHelpTimesOutAndLeavesEveryFlagAllowed) {
    home.setVariable("FAKE_CLAUDE_HELP_HANG", "1");
    // The hanging help is cut off at 300 ms. A timed-out probe stays unprobed, keeps every flag
    // allowed and caches nothing.
    ClaudeCapabilities::setProbeTimeout(300ms);
    probeAndWait();
    EXPECT_NE(logged().find("  claude probe timed out\n"), std::string::npos);
    EXPECT_FALSE(ClaudeCapabilities::probed());
    EXPECT_TRUE(ClaudeCapabilities::snapshot().allows("--settings"));
    EXPECT_TRUE(Defaults::standard().value(cacheKey()).is_null());
}

}  // namespace
}  // namespace quiltdeck
