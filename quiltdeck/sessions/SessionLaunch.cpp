/*
 * Builds the command text a tile's login shell runs and the environment it runs with, and finds a
 * folder's saved assistant conversations. assistantCommand chains the search-path export, the
 * missing-assistant guard and then an exec of the assistant, passing only the flags the
 * capabilities snapshot allows. The guard and shellCommand both end in interactiveShell, so a tile
 * without the assistant, or after its command, stays in a shell. folderKey turns a path into the
 * assistant's folder name, and conversationsFolder, conversationSaved and latestSessionId look
 * under the home folder with it.
 */
#include "quiltdeck/sessions/SessionLaunch.h"

#include <sys/stat.h>

#include <limits>

#include "quiltdeck/sessions/FileReading.h"
#include "quiltdeck/sessions/HookTexts.h"
#include "quiltdeck/sessions/ShellCommand.h"
#include "vantel/core/Terminal.h"
#include "vantel/core/Utf8.h"

namespace quiltdeck {

namespace {

std::string q(std::string_view word) { return ShellCommand::quoteForShell(word); }

// An empty word is never plain: left unquoted it would vanish. Example: "/bin/zsh" stays as it is,
// while "/opt/my shell/zsh" gets quoted.
bool isPlainWord(std::string_view word) {
    if (word.empty()) return false;
    for (const char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-' || c == '+';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

// Example: shell "/bin/bash" with note "x" gives "echo 'x'; exec /bin/bash". The exec makes the
// interactive shell replace the shell running this text.
std::string SessionLaunch::interactiveShell(std::string_view shell, std::string_view note) {
    return (note.empty() ? std::string() : "echo " + q(note) + "; ") + "exec " +
           (isPlainWord(shell) ? std::string(shell) : q(shell));
}

// The missing-branch ends in an exec of the interactive shell, so the assistant's exec that
// callers append after "fi; " is reached only when the command is found.
std::string SessionLaunch::missingAssistantGuard(std::string_view shell, std::string_view note) {
    return "if ! command -v claude >/dev/null 2>&1; then echo; echo '  Claude Code is not installed on this computer.'; "
           "echo '  Install it with:  curl -fsSL --connect-timeout 15 --max-time 600 " +
           std::string(installScript) +
           " | bash'; echo '  then sign in with:  claude auth login'; echo; " + interactiveShell(shell, note) + "; fi; ";
}

std::string SessionLaunch::assistantCommand(const Assistant& tile, const ClaudeCapabilities::Snapshot& capabilities,
                                            std::string_view shell, std::string_view note) {
    // The export comes first so that the guard's command -v also sees the added install folders.
    std::string text = std::string(ShellCommand::pathExport) + missingAssistantGuard(shell, note) + "exec claude";
    // Each value is quoted, since values such as the prompt hold spaces and newlines.
    auto add = [&](std::string_view flag, const std::string& value) {
        text += ' ';
        text += flag;
        text += ' ';
        text += q(value);
    };
    if (capabilities.allows("--name") || capabilities.allows("-n")) add("-n", tile.name);
    if (capabilities.allows("--settings")) add("--settings", HookTexts::hookSettings(tile.id, tile.hookPort));
    // An explicit resumeId wins. The folder's latest conversation is looked up only for a
    // continuing tile, and only when the snapshot allows --resume. If nothing is found, the tile
    // starts a new conversation.
    bool resumed = false;
    if (capabilities.allows("--resume")) {
        if (tile.resumeId) {
            add("--resume", *tile.resumeId);
            resumed = true;
        } else if (tile.continueLatest && tile.latestSessionId) {
            if (auto latest = tile.latestSessionId()) {
                add("--resume", *latest);
                resumed = true;
            }
        }
    }
    // A resumed conversation keeps its own id, so --session-id goes only with a new one.
    if (!resumed && tile.newSessionId && capabilities.allows("--session-id")) add("--session-id", *tile.newSessionId);
    if (capabilities.allows("--permission-mode")) add("--permission-mode", tile.permissionMode);
    std::string prompt = HookTexts::tilePrompt(tile.id, tile.hookPort);
    // The browser paragraph rides in the appended prompt. Without --append-system-prompt, --chrome
    // is still passed but the paragraph is not.
    if (tile.browserBinding && capabilities.allows("--chrome")) {
        text += " --chrome";
        prompt += "\n\n" + *tile.browserBinding;
    }
    if (capabilities.allows("--append-system-prompt")) add("--append-system-prompt", prompt);
    return text;
}

std::string SessionLaunch::shellCommand(const std::optional<std::string>& command, std::string_view shell,
                                        std::string_view note) {
    // Example with command "make": it echoes "  $ 'make'", runs make and keeps its status in code
    // before the next echo resets $?. It then prints "done." or the exit code, and execs the
    // shell.
    if (!command) return interactiveShell(shell, note);
    // The command is shown quoted, so that a quote in it cannot end the echo and run the rest.
    return std::string(ShellCommand::pathExport) + "echo; echo '  $ '" + q(*command) + "; echo; " + *command +
           "; code=$?; echo; if [ $code -eq 0 ]; then echo '  done.'; else echo \"  exited with code $code\"; fi; "
           "echo; " +
           interactiveShell(shell, note);
}

// Uses this process's own environment and the terminal library's fallback locale.
std::vector<std::string> SessionLaunch::environment(std::string_view id, std::string_view shell) {
    return environment(id, shell, vantel::Terminal::processEnvironment(), vantel::Terminal::fallbackLocale());
}

std::vector<std::string> SessionLaunch::environment(std::string_view id, std::string_view shell,
                                                    std::span<const std::string> inherited, std::string_view fallbackLocale,
                                                    const std::function<bool(const std::string&)>& localeInstalled) {
    std::vector<std::string> variables =
        vantel::Terminal::getEnvironmentVariables("xterm-256color", true, inherited, fallbackLocale, localeInstalled);
    // Set below: a program started from a tile hands on that tile's id, which is not this one's.
    std::erase_if(variables, [](const std::string& entry) {
        return entry.starts_with("SHELL=") || entry.starts_with("QUILTDECK=") || entry.starts_with("QUILTDECK_SESSION=");
    });
    // These are appended after the erase, so each of the three names appears once and holds this
    // tile's value.
    variables.push_back("SHELL=" + std::string(shell));
    variables.push_back("QUILTDECK=1");
    variables.push_back("QUILTDECK_SESSION=" + std::string(id));
    return variables;
}

// The path as the assistant's own strings hold it, in UTF-16 units: a character past U+FFFF is two
// (one '-' each), a malformed sequence one (its replacement character).
std::string SessionLaunch::folderKey(std::string_view folder) {
    // Counted in UTF-16 units, which equals key characters, since each unit adds one.
    constexpr size_t longest = 200;
    std::string key;
    key.reserve(folder.size());
    // Wraps like a 32-bit signed value, computed in unsigned arithmetic so the overflow is
    // defined. Example: "ab" gives 97*31+98 = 3105.
    int32_t hash = 0;
    // Every unit other than an ASCII letter or digit, each surrogate half included, becomes '-'.
    // Example: "/home/a b" gives "-home-a-b".
    const auto unit = [&](char32_t code) {
        const bool keep = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9');
        key += keep ? static_cast<char>(code) : '-';
        hash = static_cast<int32_t>(static_cast<uint32_t>(hash) * 31u + code);
    };
    for (const char32_t scalar : vantel::fromUtf8(folder)) {
        // Example: U+1F600 splits into 0xD83D and 0xDE00, adding two '-' to the key and both units
        // to the hash.
        if (scalar > 0xFFFF) {
            unit(0xD800 + ((scalar - 0x10000) >> 10));
            unit(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        } else {
            unit(scalar);
        }
    }
    if (key.size() <= longest) return key;
    // The hash's size in base 36, as the assistant writes it.
    uint32_t magnitude = hash < 0 ? 0u - static_cast<uint32_t>(hash) : static_cast<uint32_t>(hash);
    std::string digits;
    // The do-while writes "0" for a zero hash. Inserting at the front puts the most significant
    // digit first. Example: 3105 gives 9, then 86 gives e, then 2, so "2e9".
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36]);
        magnitude /= 36;
    } while (magnitude > 0);
    return key.substr(0, longest) + "-" + digits;
}

std::filesystem::path SessionLaunch::conversationsFolder(std::string_view folder, const std::filesystem::path& home) {
    std::error_code error;
    // canonical follows links and needs the folder to exist. On any error, the path as given is
    // used.
    const std::filesystem::path resolved = std::filesystem::canonical(std::filesystem::path(folder), error);
    return home / ".claude" / "projects" / folderKey(error ? folder : std::string_view(resolved.native()));
}

bool SessionLaunch::conversationSaved(std::string_view folder, std::string_view id, const std::filesystem::path& home) {
    // An id from a hook or the state file names no file of its own.
    if (id.empty() || id.find('/') != std::string_view::npos || id.starts_with(".")) return false;
    // stat follows links, and S_ISREG refuses a directory of that name.
    struct stat info{};
    const auto file = conversationsFolder(folder, home) / (std::string(id) + ".jsonl");
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> SessionLaunch::latestSessionId(std::string_view folder, const std::filesystem::path& home) {
    const std::filesystem::path directory = conversationsFolder(folder, home);
    // A folder that cannot be listed yields no id.
    const auto names = listNames(directory);
    if (!names) return std::nullopt;
    std::optional<std::string> newest;
    timespec newestTime{};
    for (const auto& name : *names) {
        // "x.jsonl", not ".jsonl" (a hidden file without an extension).
        constexpr std::string_view extension = ".jsonl";
        if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
        struct stat info{};
        // An unreadable date counts as the distant past.
        timespec modified{std::numeric_limits<time_t>::min(), 0};
        if (::stat((directory / name).c_str(), &info) == 0) modified = info.st_mtim;
        // Only a strictly later time replaces the pick, so of equal times the first listed stays.
        const bool later = !newest || modified.tv_sec > newestTime.tv_sec ||
                           (modified.tv_sec == newestTime.tv_sec && modified.tv_nsec > newestTime.tv_nsec);
        if (later) {
            // The id is the file name without ".jsonl".
            newest = name.substr(0, name.size() - extension.size());
            newestTime = modified;
        }
    }
    return newest;
}

}  // namespace quiltdeck
