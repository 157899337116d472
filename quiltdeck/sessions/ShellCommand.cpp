/*
 * Chooses the shell that runs tile command text and the shell a tile ends in, and quotes single
 * words for them. loginShell accepts $SHELL or the account's shell only when it is one of a few
 * known shells, else /bin/bash. chooseUserShell accepts any runnable program that opens a session
 * and otherwise falls back to loginShell's choice, noting why. Both read $SHELL before the account
 * entry.
 */
#include "quiltdeck/sessions/ShellCommand.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace quiltdeck {

namespace {

// Example: "/usr/bin/zsh" passes when executable, while "zsh" (not absolute) and "/usr/bin/fish"
// (not listed) fail.
bool isKnownShell(const char* path) {
    if (!path || path[0] != '/') return false;
    const std::string_view text(path);
    const std::string_view name = text.substr(text.rfind('/') + 1);
    static constexpr std::array<std::string_view, 5> known = {"bash", "zsh", "sh", "dash", "ksh"};
    for (auto candidate : known) {
        if (name == candidate) return ::access(path, X_OK) == 0;
    }
    return false;
}

// getpwuid_r: the shell is looked up on worker threads too.
std::string accountShellPath() {
    // A failed lookup, including an entry larger than this buffer, gives an empty string, which
    // callers pass on as no account shell.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell)
        return {};
    return found->pw_shell;
}

}  // namespace

std::vector<std::string> ShellCommand::addedFolders(std::string_view home) {
    const std::string h(home);
    return {"/opt/homebrew/bin", "/usr/local/bin", h + "/.local/bin", h + "/.npm-global/bin", h + "/.claude/local/bin"};
}

// Example: it's becomes 'it'\''s', which closes the quote, adds an escaped quote and reopens. An
// empty word becomes ''.
std::string ShellCommand::quoteForShell(std::string_view word) {
    std::string quoted = "'";
    quoted.reserve(word.size() + 2);
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c != '\0')
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string ShellCommand::chooseShell(const char* environmentShell, const char* accountShell) {
    if (isKnownShell(environmentShell)) return environmentShell;
    if (isKnownShell(accountShell)) return accountShell;
    return "/bin/bash";
}

std::string ShellCommand::loginShell() { const std::string account = accountShellPath();
    return chooseShell(std::getenv("SHELL"), account.empty() ? nullptr : account.c_str()); }

namespace {

// Why a shell cannot be used; nothing where it can. Programs that refuse a session (an account's
// nologin) are no shell for a tile.
std::optional<std::string_view> unusable(std::string_view path) {
    // The name check comes last: a runnable nologin, false or true is still refused.
    if (path.empty() || path.front() != '/') return "is not a full path";
    const std::string file(path);
    struct stat seen{};
    if (::stat(file.c_str(), &seen) != 0) return "is not there";
    if (!S_ISREG(seen.st_mode)) return "is not a program";
    if (::access(file.c_str(), X_OK) != 0) return "may not be run by this user";
    const std::string_view name = path.substr(path.rfind('/') + 1);
    if (name == "nologin" || name == "false" || name == "true") return "opens no session";
    return std::nullopt;
}

}  // namespace

ShellCommand::UserShell ShellCommand::chooseUserShell(const char* environmentShell, const char* accountShell,
                                                      const std::string& posixShell) {
    // The first shell the user set that cannot be used is the one said.
    std::string said;
    for (const auto& [shell, whose] : {std::pair{environmentShell, "SHELL"}, std::pair{accountShell, "the account's"}}) {
        // An unset or empty variable is passed over without a note.
        if (!shell || !*shell) continue;
        const auto why = unusable(shell);
        if (!why) {
            // Example: SHELL=/usr/bin/fish missing, account /bin/zsh usable: "  The shell
            // /usr/bin/fish (SHELL) is not there; this tile runs /bin/zsh."
            return {shell, said.empty() ? std::string() : said + shell + "."};
        }
        if (said.empty()) said = "  The shell " + std::string(shell) + " (" + whose + ") " + std::string(*why) + "; this tile runs ";
    }
    return {posixShell, said.empty() ? std::string() : said + posixShell + "."};
}

ShellCommand::UserShell ShellCommand::userShell() {
    const std::string account = accountShellPath();
    // The fallback is loginShell()'s choice.
    return chooseUserShell(std::getenv("SHELL"), account.empty() ? nullptr : account.c_str(), loginShell());
}

std::vector<std::string> ShellCommand::loginShellArguments(std::string text) {
    return {loginShell(), "-lc", std::move(text)};
}

}  // namespace quiltdeck
