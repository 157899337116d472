/*
 * Tests Setup's stage machine with a scripted probe on a virtual main loop. They also test
 * SetupProbe's reading of `auth status --json` output, and the login-shell probe against a fake
 * CLI. The fixture queues answers into a script shared with the probe, guarded by its mutex, and
 * can hold the probe so a check stays in flight. It also counts didChange posts and new log text.
 * A check begins with start() or a poll tick advanced on the virtual loop. settle() waits until
 * the check has ended and then runs the queued main-loop work.
 */
#include "quiltdeck/panels/Setup.h"

#include <gtest/gtest.h>

#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/VirtualMainLoop.h"
#include "quiltdeck/AppTestSupport.h"
#include "quiltdeck/panels/ScriptedSetupProbe.h"
#include "quiltdeck/shell/Log.h"
#include "support/FakeClaudeHome.h"

namespace quiltdeck {
namespace {

using namespace std::chrono_literals;
// Inside a test fixture, plain "Setup" names the fixture's own SetUp trap.
using SetupState = Setup;
using Stage = SetupState::Stage;
using Status = SetupProbe::Status;
using testing::ScriptedProbe;

// The value-initialised Status, which statusFrom also returns for exit status 127 or output with
// no usable JSON object.
Status notFound() { return {}; }
Status signedOut() { return {true, false, std::nullopt, std::nullopt}; }
Status signedIn(std::string email, std::string method = "claude.ai") { return {true, true, email, method}; }

class SetupTest : public ::testing::Test {
protected:
    SetupTest() {
        // The script is shared so the test can keep feeding answers after make() takes ownership
        // of the probe; script is declared before setup, so it already exists here.
        setup = SetupState::make(std::make_unique<ScriptedProbe>(script));
        // Only log text written after this point is returned by newLog().
        logStart = testing::logContents().size();
    }
    ~SetupTest() override {
        // Released before the wait: a probe left held never finishes, and the wait would run out
        // its 10s with a check still under way.
        release();
        loop.runUntil([&] { return !setup->checking(); }, 10s);
    }

    // Answers queue in order behind the mutex the probe also takes; fullDisk defaults to true, so
    // most steps test the stage alone.
    void answer(Status status, bool fullDisk = true) {
        std::lock_guard lock(script->mutex);
        script->answers.push_back({std::move(status), fullDisk});
    }
    void hold() {
        std::lock_guard lock(script->mutex);
        script->held = true;
    }
    void release() {
        std::lock_guard lock(script->mutex);
        script->held = false;
        script->changed.notify_all();
    }
    int probes() {
        std::lock_guard lock(script->mutex);
        return script->probes;
    }
    // Until the probe in flight has been applied and announced.
    void settle() {
        // An ASSERT here returns only from settle(); the calling test goes on after a failure.
        ASSERT_TRUE(loop.runUntil([&] { return !setup->checking(); }, 10s));
        // Runs the work the finished check posted to the main loop, so stage() and the didChange
        // count are up to date.
        loop.runPending();
    }
    std::string newLog() {
        const std::string all = testing::logContents();
        // Moving logStart to the end makes each call return only what was written since the
        // previous call.
        std::string fresh = all.substr(logStart);
        logStart = all.size();
        return fresh;
    }
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        // The search resumes one past each hit, so overlapping hits count: "aa" occurs twice in
        // "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // The file whose presence the tests take as the answers having been written, inside the fake
    // home.
    std::filesystem::path answers() const { return std::filesystem::path(home.path()) / ".claude.json"; }

    testing::FakeClaudeHome home;
    platform::runtime::VirtualMainLoop loop;
    // Declared after loop, so it is destroyed first and never names a loop that is gone.
    platform::runtime::ScopedMainLoop scoped{loop};
    std::shared_ptr<ScriptedProbe::Script> script = std::make_shared<ScriptedProbe::Script>();
    std::shared_ptr<SetupState> setup;
    int posts = 0;
    // Counts every didChange post; posts is declared above, so it exists before the first callback
    // can run.
    platform::runtime::NotificationCenter::Subscription observer =
        platform::runtime::NotificationCenter::defaultCenter().subscribe(std::string(SetupState::didChange),
                                                                         [this](const auto&) { ++posts; });
    size_t logStart = 0;
};

struct Step {
    Status status;
    bool fullDisk;
    Stage stage;
    bool posts;
    // Each entry must appear exactly once, and the total of stage and access lines must equal the
    // entry count, so no extra line passes.
    std::vector<std::string> logged;  // the stage and access lines this step writes
    bool polling;
};

struct PollCase {
    const char* name;
    std::vector<Step> steps;
    friend void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }
};

class SetupPoll : public SetupTest, public ::testing::WithParamInterface<PollCase> {};

// Each step is one check, the first from start() and the others from the
// poll's ticks (or a new start() once the poll has stopped).
TEST_P(SetupPoll, StageLinesAndAnnouncements) {
    const auto& c = GetParam();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        answer(step.status, step.fullDisk);
        const int postsBefore = posts;
        // Once the poll has stopped, a tick would start no check, so the step begins a new one
        // with start().
        if (i == 0 || !setup->polling())
            setup->start();
        else
            loop.advance(SetupState::pollInterval);
        settle();
        EXPECT_EQ(setup->stage(), step.stage);
        // A step that announces posts exactly one didChange; every other step posts none.
        EXPECT_EQ(posts - postsBefore, step.posts ? 1 : 0);
        EXPECT_EQ(setup->polling(), step.polling);
        EXPECT_EQ(setup->email(), step.status.email);
        EXPECT_EQ(setup->authMethod(), step.status.method);
        EXPECT_EQ(setup->fullDisk(), step.fullDisk);
        const std::string log = newLog();
        // Counting both prefixes catches any stage or access line the step did not expect.
        EXPECT_EQ(count(log, "setup stage: ") + count(log, "full disk access: "), static_cast<int>(step.logged.size()))
            << log;
        // The two leading spaces and the newline make the match a whole logged line, not a prefix
        // of a longer one.
        for (const auto& line : step.logged) EXPECT_EQ(count(log, "  " + line + "\n"), 1) << line << " in " << log;
    }
}

// Only a change of stage or account is announced, while a method change alone is not. Ready
// without full disk access keeps polling: its repeat posts nothing, and the tick that sees access
// logs it and stops the poll.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupPoll,
    ::testing::Values(
        PollCase{"NotFoundAnnouncedOnce",
                 {{notFound(), true, Stage::needsInstall, true, {"setup stage: needsInstall"}, true},
                  {notFound(), true, Stage::needsInstall, false, {}, true}}},
        PollCase{"SignedOut", {{signedOut(), true, Stage::needsLogin, true, {"setup stage: needsLogin"}, true}}},
        PollCase{"SignedInWithEmail", {{signedIn("a@b"), true, Stage::ready, true, {"setup stage: ready (a@b)"}, false}}},
        PollCase{"SignedInWithoutEmail",
                 {{{true, true, std::nullopt, "api_key"}, true, Stage::ready, true, {"setup stage: ready"}, false}}},
        PollCase{"OtherAccountAnnouncedWithoutLine",
                 {{signedIn("a@b"), true, Stage::ready, true, {"setup stage: ready (a@b)"}, false},
                  {signedIn("c@d"), true, Stage::ready, true, {}, false}}},
        PollCase{"OtherMethodAloneNotAnnounced",
                 {{signedIn("a@b", "claude.ai"), true, Stage::ready, true, {"setup stage: ready (a@b)"}, false},
                  {signedIn("a@b", "console"), true, Stage::ready, false, {}, false}}},
        PollCase{"SignedOutElsewhere",
                 {{signedIn("a@b"), true, Stage::ready, true, {"setup stage: ready (a@b)"}, false},
                  {signedOut(), true, Stage::needsLogin, true, {"setup stage: needsLogin"}, true}}},
        PollCase{"AccessGrantedAtReadyStopsThePoll",
                 {{signedIn("a@b"), false, Stage::ready, true, {"full disk access: false", "setup stage: ready (a@b)"}, true},
                  {signedIn("a@b"), false, Stage::ready, false, {}, true},
                  {signedIn("a@b"), true, Stage::ready, true, {"full disk access: true"}, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first check is signed in without full disk access and writes nothing; once both hold, the
// file appears and no poll timer is left.
TEST_F(SetupTest, AnswersAreWrittenOnlyWhenEverythingHolds) {
    answer(signedIn("a@b"), false);
    setup->start();
    settle();
    EXPECT_FALSE(std::filesystem::exists(answers()));
    answer(signedIn("a@b"), true);
    loop.advance(SetupState::pollInterval);
    settle();
    EXPECT_TRUE(std::filesystem::exists(answers()));
    EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

// The second start() while a probe is held neither begins another probe nor adds a second timer.
TEST_F(SetupTest, TwoStartsLeaveOneTimerAndOneProbe) {
    hold();
    answer(notFound());
    setup->start();
    setup->start();
    ASSERT_TRUE(loop.runUntil([&] { return probes() == 1; }, 10s));
    EXPECT_EQ(loop.pendingTimerCount(), 1u);
    // A tick inside the running probe is dropped, not queued.
    loop.advance(SetupState::pollInterval);
    // Spins the loop for 50ms so a queued tick would have had time to begin a probe.
    loop.runUntil([] { return false; }, 50ms);
    EXPECT_EQ(probes(), 1);
    release();
    settle();
    EXPECT_EQ(probes(), 1);
    // The single check announces once, even though a tick fell inside it.
    EXPECT_EQ(posts, 1);
    loop.advance(SetupState::pollInterval);
    settle();
    // The next tick after the check has ended probes again.
    EXPECT_EQ(probes(), 2);
}

// At quit a check under way comes back to nothing: no stage, no line after the log's "quit".
TEST_F(SetupTest, AStoppedSetupIgnoresTheCheckUnderWay) {
    hold();
    answer(notFound());
    newLog();
    setup->start();
    ASSERT_TRUE(loop.runUntil([&] { return probes() == 1; }, 10s));
    setup->stop();
    release();
    settle();
    EXPECT_EQ(setup->stage(), Stage::probing);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(count(newLog(), "setup stage"), 0);
    loop.advance(SetupState::pollInterval * 2);
    EXPECT_EQ(probes(), 1);
}

// Ready stops the poll: three intervals pass with no new probe, and a later start() resumes
// polling once signed out.
TEST_F(SetupTest, StartRestartsAStoppedPoll) {
    answer(signedIn("a@b"));
    setup->start();
    settle();
    EXPECT_FALSE(setup->polling());
    loop.advance(SetupState::pollInterval * 3);
    EXPECT_EQ(probes(), 1);
    answer(signedOut());
    setup->start();
    settle();
    EXPECT_EQ(setup->stage(), Stage::needsLogin);
    EXPECT_TRUE(setup->polling());
}

struct StatusCase {
    const char* name;
    int exitStatus;
    std::string output;
    Status status;
    bool loggedNoJson;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class SetupProbeStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SetupProbeStatus, ReadsTheStatusObject) {
    const auto& c = GetParam();
    const size_t before = testing::logContents().size();
    // statusFrom reads only the exit status and the captured output.
    EXPECT_EQ(SetupProbe::statusFrom(c.exitStatus, c.output), c.status);
    const std::string log = testing::logContents().substr(before);
    EXPECT_EQ(log.find("setup: claude found but `auth status --json` gave no JSON, offering install") !=
                  std::string::npos,
              c.loggedNoJson)
        << log;
}

// Exit 127 means not found whatever the output. Leading text before the object is skipped, and
// exit 1 is still read. Fields of the wrong type are ignored. Trailing text, broken JSON or bytes
// that are not UTF-8 give not found plus the log line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupProbeStatus,
    ::testing::Values(
        StatusCase{"NotFound", 127, R"({"loggedIn":true})", notFound(), false},
        StatusCase{"WarningBeforeTheObject", 0, "Warning: old config\n{\"loggedIn\":true,\"email\":\"a@b\",\"authMethod\":\"claude.ai\"}\n",
                   signedIn("a@b"), false},
        StatusCase{"SignedOutExitsOne", 1, R"({"loggedIn":false,"authMethod":"none"})", {true, false, std::nullopt, "none"}, false},
        StatusCase{"MissingLoggedIn", 0, R"({"email":"a@b"})", {true, false, "a@b", std::nullopt}, false},
        StatusCase{"WrongTypesIgnored", 0, R"({"loggedIn":"yes","email":5,"authMethod":null})", signedOut(), false},
        StatusCase{"NoBrace", 0, "command not found: auth", notFound(), true},
        StatusCase{"BrokenJson", 0, "{\"loggedIn\": tr", notFound(), true},
        StatusCase{"TextAfterTheObject", 0, "{\"loggedIn\":true} done", notFound(), true},
        StatusCase{"NotUtf8", 0, "\xff{\"loggedIn\":true}", notFound(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// The real probe through the login shell, with the fake CLI.
class SetupLoginShellTest : public ::testing::Test {
protected:
    // limit is the probe's own time limit; the loop is given 60s for the first stage to leave
    // probing, and the email seen is kept for the test.
    Stage firstStage(platform::runtime::Duration limit = std::chrono::seconds(20)) {
        auto setup = SetupState::make(SetupProbe::loginShell(limit));
        setup->start();
        EXPECT_TRUE(loop.runUntil([&] { return setup->stage() != Stage::probing; }, 60s));
        email = setup->email();
        return setup->stage();
    }
    // A real claude in either place would still be found by the login shell, so removing the fake
    // would not make it missing.
    bool claudeElsewhere() const {
        return std::filesystem::exists("/opt/homebrew/bin/claude") || std::filesystem::exists("/usr/local/bin/claude");
    }

    testing::FakeClaudeHome home;
    platform::runtime::VirtualMainLoop loop;
    platform::runtime::ScopedMainLoop scoped{loop};
    std::optional<std::string> email;
};

TEST_F(SetupLoginShellTest, NoClaudeNeedsInstall) {
    if (claudeElsewhere()) GTEST_SKIP();
    home.removeClaude();
    EXPECT_EQ(firstStage(), Stage::needsInstall);
}

TEST_F(SetupLoginShellTest, KeyInTheProfileIsReady) {
    // A key set in the profile is enough for ready without an email, and the probe calls the CLI
    // once with exactly these arguments.
    home.setVariable("ANTHROPIC_API_KEY", "sk-test");
    EXPECT_EQ(firstStage(), Stage::ready);
    EXPECT_EQ(email, std::nullopt);
    const auto calls = home.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"auth", "status", "--json"}));
}

// A status that does not come in time (a loaded machine) is no CLI missing: the stage stays as it
// was until a later poll gets an answer.
TEST_F(SetupLoginShellTest, AHangingStatusIsAskedAgainNotTakenForAMissingCLI) {
    home.setVariable("FAKE_CLAUDE_STATUS_HANG", "1");
    const size_t before = testing::logContents().size();
    // A 500ms limit makes the hanging status time out quickly.
    auto setup = SetupState::make(SetupProbe::loginShell(std::chrono::milliseconds(500)));
    setup->start();
    const std::string said = "setup: claude auth status timed out; asked again at the next poll";
    ASSERT_TRUE(loop.runUntil([&] { return testing::logContents().find(said, before) != std::string::npos; }, 60s));
    // A further 200ms shows the timeout left the stage at probing instead of moving it to
    // needsInstall.
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(setup->stage(), Stage::probing);
    // Its whole group went with it.
    const auto calls = home.calls();
    ASSERT_GE(calls.size(), 1u);
    // The first call's process must be gone once the timeout is logged.
    EXPECT_FALSE(testing::processRunning(calls[0].pid));
    home.setVariable("FAKE_CLAUDE_STATUS_HANG", "");
    // The next polls, until one answers (none left under way when the test ends).
    EXPECT_TRUE(loop.runUntil(
        [&] {
            if (setup->stage() != Stage::probing) return true;
            loop.advance(SetupState::pollInterval);
            return false;
        },
        60s));
    EXPECT_EQ(setup->stage(), Stage::needsLogin);
}

}  // namespace
}  // namespace quiltdeck
