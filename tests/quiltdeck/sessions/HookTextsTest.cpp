/*
 * Tests HookTexts, which builds the hook settings JSON, the shell command each hook runs, the tile
 * prompt and the browser-binding text. The first three tests pin the exact texts and their shape:
 * six events, a matcher only on the two tool events, one command per event, and no text at all for
 * an id outside the allowed alphabet or length. The last test runs the fake CLI from
 * FakeClaudeHome with the generated settings against a TestHookListener that holds its requests,
 * under several proxy and PATH setups. It then checks that every hook's body reached the listener
 * unchanged, and that the three curl calls the prompt teaches arrive too.
 */
#include "quiltdeck/sessions/HookTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <cstring>
#include <regex>

#include "quiltdeck/AppTestSupport.h"
#include "quiltdeck/sessions/ProcessCapture.h"
#include "support/FakeClaudeHome.h"
#include "support/TestHookListener.h"

// The POSIX list of this process's environment, read entry by entry to build each child's
// environment in the last test.
extern char** environ;

namespace quiltdeck {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Only letters, digits and hyphens, so it passes the id check that
// IdsOutsideTheUuidAlphabetGetNoTexts probes from the other side.
constexpr const char* tileId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

TEST(HookTextsTest, SettingsHoldSixEventsWithMatchersOnlyOnToolEvents) {
    // The text must parse as JSON with the single top-level key "hooks"; 4711 is the port written
    // into every command's URL.
    const json settings = json::parse(HookTexts::hookSettings(tileId, 4711));
    ASSERT_EQ(settings.size(), 1u);
    const json& hooks = settings["hooks"];
    EXPECT_EQ(hooks.size(), 6u);
    for (const char* event : {"UserPromptSubmit", "Notification", "Stop", "SessionStart", "PreToolUse", "PostToolUse"}) {
        SCOPED_TRACE(event);
        // Only PreToolUse and PostToolUse end in "ToolUse", so only those two entries are expected
        // to carry a matcher.
        const bool matched = std::string(event).ends_with("ToolUse");
        ASSERT_TRUE(hooks.contains(event));
        ASSERT_EQ(hooks[event].size(), 1u);
        const json& entry = hooks[event][0];
        // A tool entry holds exactly two keys, matcher and hooks; every other entry holds hooks
        // alone.
        EXPECT_EQ(entry.size(), matched ? 2u : 1u);
        EXPECT_EQ(entry.contains("matcher"), matched);
        // value() falls back to "*" where there is no matcher, so this passes for entries without
        // one and pins any present matcher to "*".
        EXPECT_EQ(entry.value("matcher", "*"), "*");
        // Each event's command must equal hookCommand for the same event, tile and port, which
        // keeps the settings and the command text in step.
        EXPECT_EQ(entry["hooks"], json::array({{{"type", "command"},
                                                {"command", HookTexts::hookCommand(event, tileId, 4711)}}}));
    }
    EXPECT_EQ(HookTexts::hookCommand("Stop", "abc-1", 4711),
              "f=$(mktemp); cat >\"$f\"; (if command -v curl >/dev/null 2>&1; then curl --noproxy 127.0.0.1 -s -m 2 -X POST "
              "-H 'content-type: application/json' --data-binary @\"$f\" http://127.0.0.1:4711/hook/abc-1/Stop; else "
              "no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 wget -q -O /dev/null -T 2 -t 1 --header='content-type: application/json' "
              "--post-file=\"$f\" http://127.0.0.1:4711/hook/abc-1/Stop; fi >/dev/null 2>&1; rm -f \"$f\") </dev/null "
              ">/dev/null 2>&1 & exit 0");
}

TEST(HookTextsTest, IdsOutsideTheUuidAlphabetGetNoTexts) {
    // Each id breaks the rule another way: empty, a space, a quote, shell metacharacters, a
    // command substitution, non-ASCII bytes, and 65 characters.
    for (const std::string& id : std::vector<std::string>{"", "a b", "a'b", "x;rm -rf ~", "$(id)", "\xc3\xa9", std::string(65, 'a')}) {
        SCOPED_TRACE(id);
        // A refused id gives an empty JSON object, so no hooks are installed, and an empty prompt.
        EXPECT_EQ(HookTexts::hookSettings(id, 1), "{}");
        EXPECT_EQ(HookTexts::tilePrompt(id, 1), "");
    }
    // 64 characters still pass, so the length limit falls between 64 and 65.
    EXPECT_NE(HookTexts::hookSettings(std::string(64, 'a'), 1), "{}");
}

TEST(HookTextsTest, PromptNamesTheThreePathsAndHasTwoLineFeeds) {
    // 51234 is an arbitrary port; it has to appear in each of the three URLs.
    const std::string prompt = HookTexts::tilePrompt(tileId, 51234);
    EXPECT_TRUE(prompt.starts_with("QUILTDECK. This session runs inside a tile"));
    for (const char* route : {"/rename/", "/metrics/", "/feed/"}) {
        EXPECT_NE(prompt.find(std::string("http://127.0.0.1:51234") + route + tileId), std::string::npos) << route;
    }
    // Three paragraphs, so exactly two line feeds; the next two lines pin where each one falls.
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 2);
    EXPECT_NE(prompt.find(std::string("/rename/") + tileId + "\nLIVE NUMBERS."), std::string::npos);
    EXPECT_NE(prompt.find("what is now shown.\nHEADLINES."), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("{\"clear\":true} removes the feed."));
    // The device id and its label in parentheses come right before the sentence that follows them.
    EXPECT_NE(HookTexts::browserBinding("dev-1", "Work").find("deviceId dev-1 (Work). Before"), std::string::npos);
}

// The fake runs every hook of the settings like the real CLI: each posts its
// event's exact body, and none holds the CLI up while the server is slow. A proxy
// of the session's environment never stands between them and the server, nor
// between the server and the calls the prompt teaches (rename, numbers, feed):
// with every proxy variable naming a dead address, all of them arrive. Without
// curl on the search path, wget posts the hooks.
TEST(HookTextsTest, TheFakePostsEveryEventToTheListenerWithoutWaiting) {
    // Both spellings of each variable are set, since programs differ in which case they read.
    const std::vector<std::string> deadProxy = {"http_proxy=http://127.0.0.1:9", "HTTP_PROXY=http://127.0.0.1:9",
                                                "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9",
                                                "all_proxy=http://127.0.0.1:9", "ALL_PROXY=http://127.0.0.1:9"};
    const struct {
        const char* name;
        std::vector<std::string> proxy;
        const char* noProxy;
        // False unless a row names it; true swaps PATH for the folder that lacks curl.
        bool withoutCurl = false;
    } rows[] = {
        {"no proxy", {}, nullptr},
        {"a dead proxy, no_proxy empty", deadProxy, ""},
        {"a dead proxy, no_proxy=localhost", deadProxy, "localhost"},
        {"no curl", {}, nullptr, true},
        {"no curl, a dead proxy, no_proxy=localhost", deadProxy, "localhost", true},
    };
    // The system's programs but curl, for the rows without it.
    testing::TempFolder programs;
    // Filled once for all the rows.
    testing::FakeClaudeHome::programsWithout("curl", programs.path().string());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh fake home for each row, so calls() sees only this row's run.
        testing::FakeClaudeHome home;
        // The test's own environment (its HOME is the fake's), less any proxy it has.
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            // The name is the part before the first '='; strcspn gives its length, or the whole
            // entry's length when there is no '='.
            std::string name(*entry, std::strcspn(*entry, "="));
            // Lowercased so a single test catches http_proxy and HTTP_PROXY alike, and so "path"
            // matches PATH.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            // Drops every inherited proxy setting, no_proxy included, so only the row's own
            // settings apply.
            if (name.ends_with("_proxy")) continue;
            if (row.withoutCurl && name == "path") {
                environment.push_back("PATH=" + programs.path().string());
                continue;
            }
            environment.emplace_back(*entry);
        }
        environment.insert(environment.end(), row.proxy.begin(), row.proxy.end());
        // nullptr leaves no_proxy unset, while "" sets it empty, which is a different case.
        if (row.noProxy) {
            environment.push_back(std::string("no_proxy=") + row.noProxy);
            environment.push_back(std::string("NO_PROXY=") + row.noProxy);
        }
        testing::TestHookListener listener;
        // With requests held unanswered, the CLI must still exit 0 and leave nothing abandoned
        // before release(); this shows the hooks do not wait on the server.
        listener.hold();
        platform::runtime::ChildProcess::Options process;
        process.arguments = {home.claudePath(), "-p", "--settings", HookTexts::hookSettings(tileId, listener.port())};
        process.environment = environment;
        // Added after the row's environment; the test then expects all six hooks, Notification
        // among them.
        process.environment->push_back("FAKE_CLAUDE_NOTIFY=idle_prompt");
        const auto result = ProcessCapture::run(process, 60s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
        EXPECT_EQ(listener.abandoned(), 0u);
        listener.release();
        // Six requests must arrive once the listener is released, one for each event.
        ASSERT_TRUE(listener.waitForRequests(6));

        const auto calls = home.calls();
        // One recorded run of the fake, in which all six hooks ran.
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].hooks.size(), 6u);
        auto requests = listener.requests();
        for (const auto& hook : calls[0].hooks) {
            SCOPED_TRACE(hook.event);
            EXPECT_EQ(hook.exitCode, 0);
            const std::string path = std::string("/hook/") + tileId + "/" + hook.event;
            // Requests may arrive in any order, so each hook's request is found by its path.
            auto request = std::find_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
            ASSERT_NE(request, requests.end());
            EXPECT_EQ(request->method, "POST");
            // The body must be the JSON the fake gave the hook on stdin, byte for byte.
            EXPECT_EQ(request->body, hook.input);
        }

        // The prompt's calls are curl commands, so the rows without curl stop after the hooks.
        if (row.withoutCurl) continue;
        // The prompt's three calls, run as the assistant's shell would, with a body in place of
        // its placeholder.
        const std::string prompt = HookTexts::tilePrompt(tileId, listener.port());
        // Lazy up to the first matching URL; the id part stops at the first character that is not
        // a letter, digit or hyphen, so whatever follows the URL on that line is left out.
        const std::regex call(R"(curl [^\n]*?http://127\.0\.0\.1:[0-9]+/(rename|metrics|feed)/[A-Za-z0-9-]+)");
        size_t made = 0;
        for (auto match = std::sregex_iterator(prompt.begin(), prompt.end(), call); match != std::sregex_iterator();
             ++match, ++made) {
            std::string command = match->str();
            // Placeholders become a plain word, so the shell does not read "<json>" as a
            // redirection.
            command = std::regex_replace(command, std::regex("<json>|<new name>"), "x");
            platform::runtime::ChildProcess::Options shell;
            // The appended -m 5 caps each call at five seconds.
            shell.arguments = {"/bin/sh", "-c", command + " -m 5"};
            shell.environment = environment;
            ASSERT_TRUE(ProcessCapture::run(shell, 60s));
        }
        EXPECT_EQ(made, 3u);
        // The listener's count is cumulative, so it waits for the six hook requests plus these
        // three.
        ASSERT_TRUE(listener.waitForRequests(6 + 3));
        requests = listener.requests();
        for (const char* route : {"/rename/", "/metrics/", "/feed/"}) {
            EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                                    [&](const auto& r) { return r.path == route + std::string(tileId); }))
                << route;
        }
    }
}

}  // namespace
}  // namespace quiltdeck
