#include "quiltdeck/sessions/HookTexts.h"

#include <array>
#include <nlohmann/json.hpp>

namespace quiltdeck {

namespace {

std::string base(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// Every call to our own server goes straight to it, past a proxy of the session's environment
// (no_proxy often names localhost alone): the proxy would lose the call and read the prompts.
constexpr std::string_view postCall = "curl --noproxy 127.0.0.1 -s -X POST -H 'content-type: application/json' ";

// These events get an entry holding only "hooks", while the two in matchedEvents also carry a "*"
// matcher, so every tool use is reported.
constexpr std::array<std::string_view, 4> plainEvents = {"UserPromptSubmit", "Notification", "Stop", "SessionStart"};
constexpr std::array<std::string_view, 2> matchedEvents = {"PreToolUse", "PostToolUse"};

// Ends with ": " so that the rename curl line appended in tilePrompt reads as the command it
// requires.
constexpr std::string_view renamePiece =
    "QUILTDECK. This session runs inside a tile of the quiltdeck app. If the user asks you to rename this tile, "
    "window, or session (in any language), do it with exactly this shell command and nothing else, then confirm in "
    "one line: ";

constexpr std::string_view numbersPiece =
    "LIVE NUMBERS. Only when the user explicitly asks for a number on the tile. Never set numbers up on your own, "
    "never offer them, and do not mention this at all unless asked. When the user does ask (users, orders, revenue, "
    "signups today, anything from this project), define up to 5 of them with one call: ";

// The <json> placeholder is defined by the rules piece that follows the URL, and this same text
// serves both the metrics call and the feed call.
constexpr std::string_view postData = "--data '<json>' ";

constexpr std::string_view numbersRulesPiece =
    R"(where <json> is {"metrics":[{"label":"Users","command":"<shell command>","every":60}, ...]}. )"
    "The command runs non-interactively in this project folder with the user's shell every `every` seconds "
    "(minimum 15) and must print the value as its last line, nothing else: for example a psql -tAc query with the "
    "project's DATABASE_URL from .env, a curl to the project's own API piped through jq, or a one-line node script. "
    "Test the command yourself first and make sure it is fast and read-only. "
    R"(A fixed number with no command is {"label":"Launch","value":"12 Oct"}. )"
    R"(The same call with the full list replaces all numbers; {"clear":true} removes them. )"
    "Keep labels to one or two words. Numbers only: never a headline, a sentence or a list item as a metric value; "
    "those belong in the feed below. Confirm in one line what is now shown.\n";

constexpr std::string_view headlinesPiece =
    "HEADLINES. Only when the user explicitly asks to show news, headlines, a feed, or a list of recent items (an "
    "RSS feed, a news site, new orders, latest signups) on this tile, define ONE feed with: ";

constexpr std::string_view feedExamplePiece =
    R"(where <json> is {"label":"Hacker News","command":"<shell command>","every":120}. )";

constexpr std::string_view feedRulesPiece =
    "The command runs the same way as a number command (minimum every 30 s) and must print one item per line, "
    "newest first, at most 3 lines (the app shows no more than three), each line `title<TAB>url` (a line without a "
    "tab is shown but not clickable). Headlines go here and nowhere else: never also as metrics. Every one of these "
    "calls answers {} on success and a 404 with an error on failure; read the answer, and if it is an error say so "
    "instead of reporting the change as done. The app shows the titles in a compact list under the header; a click "
    "on a title opens the url in a reader window inside the app. Write a small script file (for example "
    "~/.quiltdeck-<name>.py) when the parsing needs more than one line, test it first, and keep it fast. "
    R"({"clear":true} removes the feed.)";

// Returns a one-element array holding a single command hook, which is the shape both loops in
// hookSettings nest under "hooks".
nlohmann::json commandHooks(std::string_view event, std::string_view id, uint16_t port) {
    return nlohmann::json::array(
        {{{"type", "command"}, {"command", HookTexts::hookCommand(event, id, port)}}});
}

}  // namespace

// Checks byte by byte against ASCII ranges, so any non-ASCII byte fails: "a1-B" passes, while "a
// b" or "a;rm" fails at the space or the semicolon.
bool HookTexts::isValidTileId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::string HookTexts::hookCommand(std::string_view event, std::string_view id, uint16_t port) {
    const std::string url = base(port) + "/hook/" + std::string(id) + "/" + std::string(event);
    // With curl, else with wget (a desktop install may have only that), past any proxy.
    std::string text =
        R"(f=$(mktemp); cat >"$f"; (if command -v curl >/dev/null 2>&1; then curl --noproxy 127.0.0.1 -s -m 2 -X POST )"
        R"(-H 'content-type: application/json' --data-binary @"$f" )" + url +
        R"(; else no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 wget -q -O /dev/null -T 2 -t 1 )"
        R"(--header='content-type: application/json' --post-file="$f" )" + url + "; fi";
    // The subshell leaves the hook's streams, so the assistant never waits for the post.
    text += R"( >/dev/null 2>&1; rm -f "$f") </dev/null >/dev/null 2>&1 & exit 0)";
    // The final "exit 0" makes the hook succeed at once whatever the background post does, and
    // curl -m 2 or wget -T 2 -t 1 limit that post to about two seconds and a single try.
    return text;
}

std::string HookTexts::hookSettings(std::string_view id, uint16_t port) {
    // "{}" is still valid settings JSON, so the session starts without hooks instead of with an id
    // pasted into shell text.
    if (!isValidTileId(id)) return "{}";
    nlohmann::json hooks = nlohmann::json::object();
    for (auto event : plainEvents) {
        // Produces, for example, "Stop": [{"hooks":[{"type":"command","command":"..."}]}].
        hooks[std::string(event)] = nlohmann::json::array({{{"hooks", commandHooks(event, id, port)}}});
    }
    for (auto event : matchedEvents) {
        hooks[std::string(event)] =
            nlohmann::json::array({{{"matcher", "*"}, {"hooks", commandHooks(event, id, port)}}});
    }
    const nlohmann::json settings = {{"hooks", std::move(hooks)}};
    // An indent of -1 gives a single compact line, and error_handler_t::replace turns invalid
    // UTF-8 into U+FFFD instead of throwing.
    return settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string HookTexts::tilePrompt(std::string_view id, uint16_t port) {
    if (!isValidTileId(id)) return {};
    const std::string idText(id);
    // The order is needed because each piece ends with a lead-in that the next curl line
    // completes, and each rules piece explains the <json> in the line just before it.
    std::string prompt(renamePiece);
    prompt += postCall;
    prompt += R"(--data '{"title":"<new name>"}' )" + base(port) + "/rename/" + idText + "\n";
    prompt += numbersPiece;
    // The trailing space keeps the URL apart from the rules sentence that follows on the same
    // line; only the rename line ends with a line feed.
    prompt += std::string(postCall) + std::string(postData) + base(port) + "/metrics/" + idText + " ";
    prompt += numbersRulesPiece;
    prompt += headlinesPiece;
    prompt += std::string(postCall) + std::string(postData) + base(port) + "/feed/" + idText + " ";
    prompt += feedExamplePiece;
    prompt += feedRulesPiece;
    return prompt;
}

std::string HookTexts::browserBinding(std::string_view deviceId, std::string_view label) {
    // deviceId and label go into prose, not shell text, unchanged and unchecked, and the paragraph
    // begins without any line feed of its own.
    std::string text = "BROWSER BINDING. This session is bound to exactly one Chrome browser: deviceId ";
    text += deviceId;
    text += " (";
    text += label;
    text += "). ";
    text +=
        "Before your first browser action, call mcp__claude-in-chrome__select_browser with that exact deviceId. "
        "Never call list_connected_browsers or switch_browser, and never ask the user which browser to use: the "
        "choice is already made and asking again wastes their time. If select_browser fails because that browser is "
        "no longer connected, say so and stop rather than silently using a different browser.";
    return text;
}

}  // namespace quiltdeck
