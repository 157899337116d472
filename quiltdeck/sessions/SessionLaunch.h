#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quiltdeck/sessions/ClaudeCapabilities.h"
#include "vantel/core/Terminal.h"

namespace quiltdeck {

// What a tile's child is started with: the command text its login shell runs
// ("-lc"), and its environment. An assistant tile adds the assistant's usual
// install folders to the search path, prints install help and stays in an
// interactive shell when the assistant is missing, and otherwise replaces the
// shell with the assistant, passing only the flags it accepts. A shell tile
// is an interactive shell, optionally after one command whose outcome is
// printed.
class SessionLaunch {
public:
    SessionLaunch() = delete;

    static constexpr std::string_view installScript = "https://claude.ai/install.sh";

    struct Assistant {
        std::string id;
        std::string name;
        uint16_t hookPort = 0;
        std::optional<std::string> resumeId;
        // The id a new conversation (none resumed) goes by, so that it is found again without a
        // hook telling it.
        std::optional<std::string> newSessionId;
        // The folder's newest conversation, for a tile that continues it (looked up only then).
        std::function<std::optional<std::string>()> latestSessionId;
        bool continueLatest = false;
        std::string permissionMode;
        // The browser paragraph for a tile bound to a browser.
        std::optional<std::string> browserBinding;
    };

    // "exec <shell>": on a terminal a shell is interactive with no option, which some (tmux) would
    // not take. `note` (ShellCommand::UserShell's) is printed first.
    static std::string interactiveShell(std::string_view shell, std::string_view note = {});
    // Install help and an interactive shell when `claude` is not on the search path.
    static std::string missingAssistantGuard(std::string_view shell, std::string_view note = {});
    static std::string assistantCommand(const Assistant& tile, const ClaudeCapabilities::Snapshot& capabilities,
                                        std::string_view shell, std::string_view note = {});
    // With a command, it is shown, run, its outcome printed, then the shell stays.
    static std::string shellCommand(const std::optional<std::string>& command, std::string_view shell,
                                    std::string_view note = {});

    // The program's own environment as a terminal hands it on (the desktop session's variables
    // kept, an outer terminal's left out, a UTF-8 locale), SHELL the tile's interactive shell,
    // and the tile's own id.
    static std::vector<std::string> environment(std::string_view id, std::string_view shell);
    static std::vector<std::string> environment(
        std::string_view id, std::string_view shell, std::span<const std::string> inherited, std::string_view fallbackLocale,
        const std::function<bool(const std::string&)>& localeInstalled = vantel::Terminal::localeInstalled);

    // The folder's conversation files, as the assistant names them: every UTF-16 unit of the
    // folder's path but ASCII letters and digits becomes '-'; a key past 200 of them keeps its first
    // 200, then '-' and a hash of the whole path.
    static std::string folderKey(std::string_view folder);
    // The folder its conversations are kept under: the folder as the system resolves it (the
    // assistant runs in the linked-to folder), or as given where it cannot be resolved.
    static std::filesystem::path conversationsFolder(std::string_view folder, const std::filesystem::path& home);
    // The id of the folder's newest saved conversation (by modification time), or nothing.
    static std::optional<std::string> latestSessionId(std::string_view folder, const std::filesystem::path& home);
    // Whether the conversation `id` is saved for the folder (its file is there).
    static bool conversationSaved(std::string_view folder, std::string_view id, const std::filesystem::path& home);
};

}  // namespace quiltdeck
