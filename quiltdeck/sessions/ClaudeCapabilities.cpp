/*
 * Keeps the process-wide answer to which known flags the installed CLI's help lists, under a mutex
 * for readers on other threads. probe looks up a Defaults entry keyed by binaryKey: on a hit the
 * cached flags are applied and done runs at once, and a refresh runs anyway. runProbe runs the
 * help command through the login shell on the worker pool and posts the outcome to the main loop,
 * where setAnswer writes the state and a found CLI's flags are cached under its key. A timeout or
 * too much output changes nothing.
 */
#include "quiltdeck/sessions/ClaudeCapabilities.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "platform/runtime/WorkerPool.h"
#include "quiltdeck/sessions/Defaults.h"
#include "quiltdeck/sessions/ProcessCapture.h"
#include "quiltdeck/sessions/ShellCommand.h"
#include "quiltdeck/shell/Env.h"
#include "quiltdeck/shell/Log.h"
#include "vantel/core/Utf8.h"

namespace quiltdeck {

using platform::runtime::MainLoop;

namespace {

struct State {
    std::mutex mutex;
    ClaudeCapabilities::Snapshot snapshot;
    bool installed = false;
    // Replaced by setProbeTimeout and restored by reset.
    platform::runtime::Duration probeTimeout = ClaudeCapabilities::defaultProbeTimeout;
};

State& state() {
    // Never deleted, so no static destructor runs on the mutex while other threads may still read.
    static State* const instance = new State();
    return *instance;
}

// Written on the main loop only; the lock is for readers on other threads.
void setAnswer(std::set<std::string> flags, bool installed) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.snapshot = {true, std::move(flags)};
    s.installed = installed;
}

// E.g. a key "/path/claude@42" becomes "claude.flags./path/claude@42", so each program file and
// modification time has its own entry.
std::string cacheKey(const std::string& key) { return std::string(ClaudeCapabilities::cachePrefix) + key; }

// Space-separated in the set's sorted order, for the log line.
std::string joined(const std::set<std::string>& flags) {
    std::string text;
    for (const auto& flag : flags) {
        if (!text.empty()) text += ' ';
        text += flag;
    }
    return text;
}

// What the probe learnt: the help text, or why there is none to use.
struct ProbeOutcome {
    std::string helpText;
    // Set when the probe gave no answer to use.
    const char* failure = nullptr;
};

// The `&&` chain prints nothing when claude is missing, and the exit status is not read: empty
// help text is what later means "not found".
ProbeOutcome runHelp(platform::runtime::Duration timeout) {
    platform::runtime::ChildProcess::Options process;
    process.arguments = ShellCommand::loginShellArguments(std::string(ShellCommand::pathExport) +
                                                          "command -v claude >/dev/null 2>&1 && claude --help");
    ProcessCapture::Report report;
    auto result = ProcessCapture::run(process, timeout, &report);
    // A shell that did not start counts as an answer of "not found", not a failure, so it is
    // written to the state.
    if (report.ending == ProcessCapture::Ending::notStarted) return {};
    if (report.ending == ProcessCapture::Ending::outputTooLarge) return {{}, "claude probe gave too much output"};
    if (!result) return {{}, "claude probe timed out"};
    // Output that is not valid UTF-8 also reads as not found.
    if (!vantel::isValidUtf8(result->output)) return {};
    return {std::move(result->output)};
}

}  // namespace

ClaudeCapabilities::Snapshot ClaudeCapabilities::snapshot() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.snapshot;
}

bool ClaudeCapabilities::installed() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.installed;
}

void ClaudeCapabilities::reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.snapshot = {};
    s.installed = false;
    s.probeTimeout = defaultProbeTimeout;
}

void ClaudeCapabilities::setProbeTimeout(platform::runtime::Duration timeout) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.probeTimeout = timeout;
}

std::set<std::string> ClaudeCapabilities::flagsIn(std::string_view helpText) {
    std::set<std::string> found;
    // Plain substring search: "-n" is found in any help text that contains, for instance,
    // "--name".
    for (auto flag : knownFlags) {
        if (helpText.find(flag) != std::string_view::npos) found.emplace(flag);
    }
    return found;
}

std::optional<std::string> ClaudeCapabilities::binaryKey() {
    const std::string home = homeFolder().string();
    for (const std::string& folder : ShellCommand::addedFolders(home)) {
        const std::string candidate = folder + "/claude";
        std::error_code error;
        const auto resolved = std::filesystem::canonical(candidate, error);
        struct stat info {};
        // Paths that do not resolve or cannot be stat'ed are skipped; the first that works gives
        // the key.
        if (error || ::stat(resolved.c_str(), &info) != 0) continue;
        // Whole seconds, truncated toward zero also before 1970.
        long long seconds = info.st_mtim.tv_sec;
        // Moves toward zero before 1970: an mtime of -1.5 s is stored as tv_sec -2 and tv_nsec
        // 500000000, which becomes -1.
        if (seconds < 0 && info.st_mtim.tv_nsec > 0) ++seconds;
        // Replacing or touching the file changes the key, so a cache entry for an older program is
        // not used.
        return resolved.string() + "@" + std::to_string(seconds);
    }
    return std::nullopt;
}

void ClaudeCapabilities::probe(std::function<void()> done) {
    const auto key = binaryKey();
    if (key) {
        if (auto cached = Defaults::standard().stringArray(cacheKey(*key))) {
            setAnswer(std::set<std::string>(cached->begin(), cached->end()), true);
            if (done) done();
            // The refresh's result is not passed on, but its setAnswer still replaces the cached
            // answer.
            runProbe(key, [](bool) {});
            return;
        }
    }
    // On a miss, binaryKey is read again.
    runProbe(binaryKey(), [done = std::move(done)](bool) {
        if (done) done();
    });
}

void ClaudeCapabilities::runProbe(std::optional<std::string> key, std::function<void(bool)> done) {
    platform::runtime::Duration timeout;
    {
        // The lock is held only to read the timeout, not across the probe.
        std::lock_guard lock(state().mutex);
        timeout = state().probeTimeout;
    }
    platform::runtime::WorkerPool::shared().submit([key = std::move(key), done = std::move(done), timeout]() mutable {
        ProbeOutcome outcome = runHelp(timeout);
        MainLoop::main().post([key = std::move(key), done = std::move(done), outcome = std::move(outcome)] {
            // The state is left untouched, so a cached answer applied earlier stays.
            if (outcome.failure) {
                // Nothing learnt: every flag stays allowed, nothing is cached.
                Log::write(outcome.failure);
                done(false);
                return;
            }
            // Empty help gives probed true with no flags, so Snapshot::allows then refuses every
            // flag.
            const bool found = !outcome.helpText.empty();
            const auto flags = flagsIn(outcome.helpText);
            setAnswer(flags, found);
            Log::write(found ? "claude found, flags: " + joined(flags) : "claude not found");
            // Cached only for a found CLI with a key, so a "not found" is probed afresh each
            // launch.
            if (key && found) Defaults::standard().setStringArray(cacheKey(*key), {flags.begin(), flags.end()});
            done(found);
        });
    });
}

}  // namespace quiltdeck
