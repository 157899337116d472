/*
 * Answers the setup poll by running the CLI's sign-in status command through the login shell under
 * a time limit and reading its exit status and output into a Status. Exit 127 from the `command
 * -v` test means missing; any other status is read as a JSON object from the output's first brace,
 * giving loggedIn, email and authMethod. A run that times out is marked unanswered, so the poll
 * keeps its stage and asks again. This probe reports full disk access as granted.
 */
#include "quiltdeck/panels/SetupProbe.h"

#include <nlohmann/json.hpp>

#include "quiltdeck/sessions/JsonNesting.h"
#include "quiltdeck/sessions/ProcessCapture.h"
#include "quiltdeck/sessions/ShellCommand.h"
#include "quiltdeck/shell/Log.h"
#include "vantel/core/Utf8.h"

namespace quiltdeck {

namespace {

// The status command() exits with when `command -v claude` finds nothing.
constexpr int notFound = 127;
// Bound on nesting given to parseJsonText.
constexpr int nestingLimit = 64;

// A missing member or one of another type gives none; e.g. "email": null leaves the email empty.
std::optional<std::string> textMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

class LoginShellProbe : public SetupProbe {
public:
    explicit LoginShellProbe(platform::runtime::Duration timeout) : timeout_(timeout) {}

    Status probe() override {
        platform::runtime::ChildProcess::Options process;
        process.arguments = ShellCommand::loginShellArguments(std::string(ShellCommand::pathExport) + command());
        ProcessCapture::Report report;
        const auto result = ProcessCapture::run(process, timeout_, &report);
        if (!result) {
            // A status command that never ends must not stop the poll for good, nor pass for a CLI
            // that is missing: the next poll asks again.
            if (report.ending == ProcessCapture::Ending::terminated || report.ending == ProcessCapture::Ending::killed) {
                Log::write("setup: claude auth status timed out; asked again at the next poll");
                Status none;
                none.unanswered = true;
                return none;
            }
            if (report.ending == ProcessCapture::Ending::outputTooLarge)
                Log::write("setup: claude found but `auth status --json` gave no JSON, offering install");
            // Any other failure, including too much output or a process that did not start, gives
            // a default Status with found false, which apply turns into needsInstall.
            return {};
        }
        return statusFrom(result->status, result->output);
    }

    // Granted here; other SetupProbe implementations may answer differently.
    bool fullDiskAccess() override { return true; }

private:
    platform::runtime::Duration timeout_;
};

}  // namespace

std::unique_ptr<SetupProbe> SetupProbe::loginShell(platform::runtime::Duration timeout) {
    return std::make_unique<LoginShellProbe>(timeout);
}

std::string SetupProbe::command() {
    return "command -v claude >/dev/null 2>&1 || exit 127; claude auth status --json";
}

SetupProbe::Status SetupProbe::statusFrom(int exitStatus, std::string_view output) {
    if (exitStatus == notFound) return {};
    auto noJson = [] {
        Log::write("setup: claude found but `auth status --json` gave no JSON, offering install");
        return Status{};
    };
    // Text before the first brace, such as a warning line, is skipped: "note\n{\"loggedIn\":true}"
    // is parsed from the brace. The whole output must still be valid UTF-8.
    const size_t brace = output.find('{');
    if (brace == std::string_view::npos || !vantel::isValidUtf8(output)) return noJson();
    const std::string_view text = output.substr(brace);
    const auto document = parseJsonText(text, nestingLimit);
    // An array, a bare value or a parse failure all read as not found.
    if (document.is_discarded() || !document.is_object()) return noJson();
    Status status;
    status.found = true;
    const auto loggedIn = document.find("loggedIn");
    // Only a JSON true counts: "loggedIn": "true" as a string reads as false, so the stage becomes
    // needsLogin.
    status.loggedIn = loggedIn != document.end() && loggedIn->is_boolean() && loggedIn->get<bool>();
    status.email = textMember(document, "email");
    status.method = textMember(document, "authMethod");
    return status;
}

}  // namespace quiltdeck
