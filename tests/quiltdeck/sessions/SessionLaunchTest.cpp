/*
 * Tests SessionLaunch, which builds the text a tile runs and the environment it runs in. The
 * assistant command is built from the tile's settings and the CLI flags found by probing.
 * Alongside it come the missing-assistant guard and the shell-tile command, the tile's environment
 * cut from an inherited list under a locale rule, and the folder key and newest-conversation
 * lookup under .claude/projects. Command texts are compared as whole strings, with the PATH export
 * and the guard as a fixed prefix. The shell-tile command runs under bash. The environment test
 * passes a fake set of installed locales. The conversation test makes files with set times and
 * follows directory links.
 */
#include "quiltdeck/sessions/SessionLaunch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "quiltdeck/AppTestSupport.h"
#include "quiltdeck/sessions/HookTexts.h"
#include "quiltdeck/sessions/ProcessCapture.h"
#include "quiltdeck/sessions/ShellCommand.h"

namespace quiltdeck {
namespace {

using namespace std::chrono_literals;

const std::string id = "0A1B2C3D-0000-4000-8000-000000000001";
// Every assistant command starts with the PATH export, then the guard for /bin/bash, so each case
// lists only the words after them.
const std::string prefix = std::string(ShellCommand::pathExport) + SessionLaunch::missingAssistantGuard("/bin/bash");

// Quotes the way the code under test does, so the expected texts match it exactly.
std::string q(const std::string& word) { return ShellCommand::quoteForShell(word); }

// The name holds an apostrophe, which shows up as 'it'\''s mine' in the expected commands; 7790
// matches the port of the settings and prompt below.
SessionLaunch::Assistant tile() {
    SessionLaunch::Assistant assistant;
    assistant.id = id;
    assistant.name = "it's mine";
    assistant.hookPort = 7790;
    assistant.permissionMode = "manual";
    return assistant;
}

using Flags = std::vector<std::string>;

struct CommandCase {
    const char* name;
    std::function<void(SessionLaunch::Assistant&)> change;
    // An empty list means probed with nothing allowed, which is not the same as not probed.
    std::optional<Flags> probedFlags;  // none: not probed yet
    std::string words;  // after the path export and the guard
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

// Built from the same id and port as tile(), quoted once as the command carries it.
const std::string settings = " --settings " + q(HookTexts::hookSettings(id, 7790));
const std::string prompt = HookTexts::tilePrompt(id, 7790);

class AssistantCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(AssistantCommand, WritesOnlyTheAllowedFlags) {
    auto assistant = tile();
    if (GetParam().change) GetParam().change(assistant);
    ClaudeCapabilities::Snapshot capabilities;
    // probed follows whether the case has a flag list, so std::nullopt gives an unprobed snapshot,
    // in which every flag is written.
    capabilities.probed = GetParam().probedFlags.has_value();
    for (const auto& flag : GetParam().probedFlags.value_or(Flags{})) capabilities.flags.insert(flag);
    EXPECT_EQ(SessionLaunch::assistantCommand(assistant, capabilities, "/bin/bash"),
              prefix + GetParam().words);
}

// Each case gives a change to the tile, the probed flags and the words expected after the prefix,
// and it is named by its own name. A flag that is not allowed is left out without replacing it. So
// NothingAllowed is a bare "exec claude", ResumeRefused drops the resume id, and an allowed
// "--name" still writes the short -n.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssistantCommand,
    ::testing::Values(
        CommandCase{"EveryFlagBeforeTheProbe",
                    [](auto& a) {
                        // Before the probe every flag is written, in order: name, settings,
                        // resume, permission mode, --chrome, then the prompt with the browser
                        // binding after a blank line.
                        a.resumeId = "abc";
                        // In OnlySettingsAndPrompt the same binding is set, but with --chrome not
                        // allowed neither the flag nor the binding text appears.
                        a.browserBinding = "BROWSER";
                    },
                    std::nullopt,
                    "exec claude -n 'it'\\''s mine'" + settings +
                        " --resume 'abc' --permission-mode 'manual' --chrome --append-system-prompt " +
                        q(prompt + "\n\nBROWSER")},
        CommandCase{"OnlySettingsAndPrompt", [](auto& a) { a.browserBinding = "BROWSER"; },
                    Flags{"--settings", "--append-system-prompt"},
                    "exec claude" + settings + " --append-system-prompt " + q(prompt)},
        CommandCase{"NothingAllowed", nullptr, Flags{}, "exec claude"},
        CommandCase{"LongNameFlagWritesShortOne", nullptr, Flags{"--name"}, "exec claude -n 'it'\\''s mine'"},
        CommandCase{"ContinueLatest",
                    [](auto& a) {
                        // continueLatest asks latestSessionId for the newest conversation and
                        // writes its id as --resume.
                        a.continueLatest = true;
                        a.latestSessionId = [] { return std::optional<std::string>("newest"); };
                    },
                    Flags{"--resume"}, "exec claude --resume 'newest'"},
        CommandCase{"ContinueWithoutConversation",
                    [](auto& a) {
                        a.continueLatest = true;
                        // An empty answer writes no --resume at all rather than an empty one.
                        a.latestSessionId = [] { return std::optional<std::string>(); };
                    },
                    Flags{"--resume"}, "exec claude"},
        CommandCase{"ResumeRefused", [](auto& a) { a.resumeId = "abc"; }, Flags{"-n"},
                    "exec claude -n 'it'\\''s mine'"},
        // A new conversation is named by the tile; a resumed one keeps its own id.
        CommandCase{"ANewConversationGoesByTheTilesId", [](auto& a) { a.newSessionId = "0f0e"; },
                    Flags{"--session-id", "--resume"}, "exec claude --session-id '0f0e'"},
        CommandCase{"AResumeTakesNoNewId",
                    [](auto& a) {
                        a.resumeId = "abc";
                        // With both set, the resume wins and no --session-id is written.
                        a.newSessionId = "0f0e";
                    },
                    Flags{"--session-id", "--resume"}, "exec claude --resume 'abc'"},
        CommandCase{"ContinuingWithoutAConversationStartsANamedOne",
                    [](auto& a) {
                        a.continueLatest = true;
                        a.latestSessionId = [] { return std::optional<std::string>(); };
                        // Continuing with no conversation falls back to the new id, so a fresh
                        // conversation starts under the tile's id.
                        a.newSessionId = "0f0e";
                    },
                    Flags{"--session-id", "--resume"}, "exec claude --session-id '0f0e'"},
        CommandCase{"ASessionIdRefused", [](auto& a) { a.newSessionId = "0f0e"; }, Flags{"--resume"}, "exec claude"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionLaunchTest, ExactTexts) {
    // When the claude command is not on PATH, the guard prints how to install it and sign in and
    // then execs the given shell, so the tile still ends up in a shell.
    EXPECT_EQ(SessionLaunch::missingAssistantGuard("/bin/zsh"),
              "if ! command -v claude >/dev/null 2>&1; then echo; echo '  Claude Code is not installed on this "
              "computer.'; echo '  Install it with:  curl -fsSL --connect-timeout 15 --max-time 600 "
              "https://claude.ai/install.sh | bash'; echo '  then sign in with:  claude auth login'; echo; exec "
              "/bin/zsh; fi; ");
    // Without a command the tile just execs the shell; the path is quoted only where it needs it,
    // as the next line shows for the space.
    EXPECT_EQ(SessionLaunch::shellCommand(std::nullopt, "/bin/zsh"), "exec /bin/zsh");
    EXPECT_EQ(SessionLaunch::shellCommand(std::nullopt, "/opt/my shells/zsh"), "exec '/opt/my shells/zsh'");
    // A command is shown behind "$ " in its own quotes, run once, and its status is kept in code
    // and reported as "done." or the exit code before the shell is execed.
    EXPECT_EQ(SessionLaunch::shellCommand("make test", "/bin/bash"),
              std::string(ShellCommand::pathExport) +
                  "echo; echo '  $ ''make test'; echo; make test; code=$?; echo; if [ $code -eq 0 ]; then echo "
                  "'  done.'; else echo \"  exited with code $code\"; fi; echo; exec /bin/bash");
    // Where the user's own shell cannot be used, the tile says so before the one that runs.
    EXPECT_EQ(SessionLaunch::shellCommand(std::nullopt, "/bin/bash", "  The shell 'x' (SHELL) is not there; ..."),
              "echo '  The shell '\\''x'\\'' (SHELL) is not there; ...'; exec /bin/bash");
    // A note given to the guard is printed just before it falls back to the shell.
    EXPECT_TRUE(SessionLaunch::missingAssistantGuard("/bin/bash", "note").ends_with("echo 'note'; exec /bin/bash; fi; "));
}

// The command is shown as typed, quotes and all, and runs once.
TEST(SessionLaunchTest, ShellTileShowsRunsAndReportsTheCommand) {
    // HOME points at an empty folder and PATH is fixed, so the run does not depend on the user's
    // setup.
    testing::TempFolder home;
    // Each pair is a command and the whole output expected from it, blank lines included.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"printf '%s\\n' \"it's\"", "\n  $ printf '%s\\n' \"it's\"\n\nit's\n\n  done.\n\n"},
        {"echo a'; echo b", ""},  // a broken command: the shell refuses it, nothing of it runs
        {"false", "\n  $ false\n\n\n  exited with code 1\n\n"},
    };
    for (const auto& [command, output] : cases) {
        platform::runtime::ChildProcess::Options process;
        // /bin/true as the final shell makes the exec end at once, so the output stops at the
        // report.
        process.arguments = {"/bin/bash", "-c", SessionLaunch::shellCommand(command, "/bin/true")};
        process.environment = std::vector<std::string>{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
        const auto result = ProcessCapture::run(process, 30s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->output, output) << command;
        // "b" must never be printed: for the broken line bash refuses the whole text before
        // running any of it.
        EXPECT_EQ(result->output.find("b\n"), std::string::npos);
    }
}

// A tile gets the desktop session as a terminal hands it on: the session's services reach its
// programs, an outer terminal's marks do not, the locale is a UTF-8 one.
TEST(SessionLaunchTest, TheSessionsEnvironmentReachesTheTile) {
    // inherited is the list handed in; each present entry must appear exactly once, and each
    // absent entry must not appear.
    struct Case {
        const char* what;
        std::vector<std::string> inherited;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // A locale entry that is not UTF-8 becomes its UTF-8 form where that is installed (de_DE
    // becomes de_DE.UTF-8, C becomes C.UTF-8, @euro is dropped) and is dropped where it is not.
    // When no locale is left, LANG takes the fallback. Terminal marks give way to TERM and
    // COLORTERM; SHLVL stays. Under CLAUDECODE, the variables the assistant sets for its children
    // go, but a GIT_EDITOR other than true stays. Nameless entries go, and of a duplicate name the
    // first stays.
    const std::vector<Case> cases = {
        {"the session's services",
         {"SSH_AUTH_SOCK=/run/user/1000/keyring/ssh", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
          "XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/1000/gdm/Xauthority",
          "DISPLAY=:0", "HTTPS_PROXY=http://proxy:3128", "NO_PROXY=localhost,.corp", "EDITOR=vim", "VISUAL=vim",
          "PATH=/home/u/.local/bin:/usr/local/bin:/usr/bin:/bin:/snap/bin", "HOME=/home/u", "USER=u", "LOGNAME=u"},
         {"SSH_AUTH_SOCK=/run/user/1000/keyring/ssh", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
          "XDG_RUNTIME_DIR=/run/user/1000", "WAYLAND_DISPLAY=wayland-0", "XAUTHORITY=/run/user/1000/gdm/Xauthority",
          "DISPLAY=:0", "HTTPS_PROXY=http://proxy:3128", "NO_PROXY=localhost,.corp", "EDITOR=vim", "VISUAL=vim",
          "PATH=/home/u/.local/bin:/usr/local/bin:/usr/bin:/bin:/snap/bin", "HOME=/home/u", "USER=u", "LOGNAME=u",
          "LANG=en_US.UTF-8"},
         {}},
        {"the user's UTF-8 locale",
         {"LANG=de_DE.UTF-8", "LC_TIME=de_DE.UTF-8", "LC_NUMERIC=de_DE.UTF-8", "LANGUAGE=de:en"},
         {"LANG=de_DE.UTF-8", "LC_TIME=de_DE.UTF-8", "LC_NUMERIC=de_DE.UTF-8", "LANGUAGE=de:en"},
         {"LANG=en_US.UTF-8"}},
        {"an encoding spelt otherwise", {"LANG=C.utf8"}, {"LANG=C.utf8"}, {"LANG=en_US.UTF-8"}},
        {"LC_CTYPE and LANG, each in its UTF-8 form", {"LANG=de_DE", "LC_CTYPE=de_DE.UTF-8"},
         {"LANG=de_DE.UTF-8", "LC_CTYPE=de_DE.UTF-8"}, {"LANG=de_DE", "LANG=en_US.UTF-8"}},
        {"a locale that is not UTF-8: its UTF-8 form", {"LANG=de_DE.ISO-8859-1", "LC_TIME=de_DE"},
         {"LANG=de_DE.UTF-8", "LC_TIME=de_DE.UTF-8"}, {"LANG=de_DE.ISO-8859-1", "LC_TIME=de_DE", "LANG=en_US.UTF-8"}},
        {"a locale whose UTF-8 form is not installed", {"LANG=pt_BR.ISO-8859-1", "LC_TIME=pt_BR"},
         {"LANG=en_US.UTF-8"}, {"LANG=pt_BR.ISO-8859-1", "LC_TIME=pt_BR", "LANG=pt_BR.UTF-8"}},
        {"a UTF-8 name the machine has not generated", {"LC_CTYPE=en_GB.UTF-8", "LC_TIME=en_GB.UTF-8"},
         {"LANG=en_US.UTF-8"}, {"LC_CTYPE=en_GB.UTF-8", "LC_TIME=en_GB.UTF-8"}},
        {"a modifier the machine has not", {"LANG=de_DE.UTF-8@euro"}, {"LANG=de_DE.UTF-8"},
         {"LANG=de_DE.UTF-8@euro", "LANG=en_US.UTF-8"}},
        {"an LC_ALL that is not UTF-8 over a LANG that is",
         {"LC_ALL=C", "LANG=fr_FR.UTF-8"},
         {"LC_ALL=C.UTF-8", "LANG=fr_FR.UTF-8"},
         {"LC_ALL=C", "LANG=en_US.UTF-8"}},
        {"a non-UTF-8 LC_CTYPE", {"LC_CTYPE=POSIX"}, {"LC_CTYPE=C.UTF-8"}, {"LC_CTYPE=POSIX", "LANG=en_US.UTF-8"}},
        {"no locale", {"HOME=/home/u"}, {"LANG=en_US.UTF-8"}, {}},
        // LC_ names that are no category pass as they are (ssh's AcceptEnv LC_* carries them).
        {"LC_ names that name no category",
         {"LC_TERMINAL=iTerm2", "LC_TERMINAL_VERSION=3.5.0", "LC_MYPROJECT=blue", "LC_PAPER=nl_NL"},
         {"LC_TERMINAL=iTerm2", "LC_TERMINAL_VERSION=3.5.0", "LC_MYPROJECT=blue", "LANG=en_US.UTF-8"},
         {"LC_PAPER=nl_NL"}},
        {"every category under the locale rule",
         {"LC_MONETARY=de_DE", "LC_MESSAGES=de_DE", "LC_ADDRESS=de_DE", "LC_NAME=de_DE", "LC_TELEPHONE=de_DE",
          "LC_MEASUREMENT=de_DE", "LC_IDENTIFICATION=de_DE", "LC_COLLATE=de_DE"},
         {"LC_MONETARY=de_DE.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LC_ADDRESS=de_DE.UTF-8", "LC_NAME=de_DE.UTF-8",
          "LC_TELEPHONE=de_DE.UTF-8", "LC_MEASUREMENT=de_DE.UTF-8", "LC_IDENTIFICATION=de_DE.UTF-8", "LC_COLLATE=de_DE.UTF-8"},
         {"LC_MONETARY=de_DE", "LC_COLLATE=de_DE"}},
        {"an empty LANG", {"LANG="}, {"LANG=en_US.UTF-8"}, {"LANG="}},
        {"an outer terminal's variables",
         {"TERM=screen", "COLORTERM=24bit", "LINES=50", "COLUMNS=200", "WINDOWID=41943047", "TERM_PROGRAM=tmux",
          "TERM_PROGRAM_VERSION=3.3a", "VTE_VERSION=7006", "XTERM_VERSION=XTerm(379)", "TMUX=/tmp/tmux-1000/default,1,0",
          "TMUX_PANE=%3", "STY=12.pts-0.host", "CLAUDECODE=1", "SHLVL=2"},
         {"TERM=xterm-256color", "COLORTERM=truecolor", "SHLVL=2"},
         {"TERM=screen", "COLORTERM=24bit", "LINES=50", "COLUMNS=200", "WINDOWID=41943047", "TERM_PROGRAM=tmux",
          "TERM_PROGRAM_VERSION=3.3a", "VTE_VERSION=7006", "XTERM_VERSION=XTerm(379)", "TMUX=/tmp/tmux-1000/default,1,0",
          "TMUX_PANE=%3", "STY=12.pts-0.host", "CLAUDECODE=1"}},
        {"other terminals' names for themselves and their panes",
         {"COLORFGBG=0;15", "KITTY_WINDOW_ID=3", "ALACRITTY_WINDOW_ID=94", "WEZTERM_PANE=2", "KONSOLE_VERSION=230401",
          "GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/screen/1", "GNOME_TERMINAL_SERVICE=:1.91", "XTERM_SHELL=/bin/bash",
          "XTERM_LOCALE=de_DE.UTF-8", "XDG_ACTIVATION_TOKEN=abc", "DESKTOP_STARTUP_ID=xyz", "XDG_SESSION_TYPE=x11"},
         {"XDG_SESSION_TYPE=x11"},
         {"COLORFGBG=0;15", "KITTY_WINDOW_ID=3", "ALACRITTY_WINDOW_ID=94", "WEZTERM_PANE=2", "KONSOLE_VERSION=230401",
          "GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/screen/1", "GNOME_TERMINAL_SERVICE=:1.91", "XTERM_SHELL=/bin/bash",
          "XTERM_LOCALE=de_DE.UTF-8", "XDG_ACTIVATION_TOKEN=abc", "DESKTOP_STARTUP_ID=xyz"}},
        // As the CLI's shell tool sets them (2.1); the user's own settings for the CLI stay.
        {"started from the assistant's shell tool: what it sets for its own children",
         {"CLAUDECODE=1", "CLAUDE_PID=24371", "CLAUDE_CODE_ENTRYPOINT=sdk-cli", "CLAUDE_CODE_SESSION_ID=0da0",
          "CLAUDE_CODE_EXECPATH=/c/claude", "CLAUDE_CODE_CHILD_SESSION=1", "CLAUDE_CODE_CHILD_NOTES_DIR=/tmp/n",
          "CLAUDE_CODE_MESSAGING_SOCKET=/tmp/s.sock", "CLAUDE_CODE_MESSAGING_TOKEN=1a39", "CLAUDE_CODE_SESSION_ATTENDED=0",
          "CLAUDE_EFFORT=medium", "AI_AGENT=claude-code_2-1-328_agent", "GIT_EDITOR=true", "COREPACK_ENABLE_AUTO_PIN=0",
          "NoDefaultCurrentDirectoryInExePath=1", "CLAUDE_CODE_USE_BEDROCK=1", "ANTHROPIC_BASE_URL=http://gw"},
         {"CLAUDE_CODE_USE_BEDROCK=1", "ANTHROPIC_BASE_URL=http://gw"},
         {"CLAUDECODE=1", "CLAUDE_PID=24371", "CLAUDE_CODE_ENTRYPOINT=sdk-cli", "CLAUDE_CODE_SESSION_ID=0da0",
          "CLAUDE_CODE_EXECPATH=/c/claude", "CLAUDE_CODE_CHILD_SESSION=1", "CLAUDE_CODE_CHILD_NOTES_DIR=/tmp/n",
          "CLAUDE_CODE_MESSAGING_SOCKET=/tmp/s.sock", "CLAUDE_CODE_MESSAGING_TOKEN=1a39", "CLAUDE_CODE_SESSION_ATTENDED=0",
          "CLAUDE_EFFORT=medium", "AI_AGENT=claude-code_2-1-328_agent", "GIT_EDITOR=true", "COREPACK_ENABLE_AUTO_PIN=0",
          "NoDefaultCurrentDirectoryInExePath=1"}},
        {"the user's own GIT_EDITOR and effort", {"GIT_EDITOR=true", "CLAUDE_EFFORT=high", "CLAUDE_CODE_USE_VERTEX=1"},
         {"GIT_EDITOR=true", "CLAUDE_EFFORT=high", "CLAUDE_CODE_USE_VERTEX=1"}, {}},
        {"the user's own GIT_EDITOR under the assistant", {"CLAUDECODE=1", "GIT_EDITOR=vim"}, {"GIT_EDITOR=vim"}, {}},
        {"another tile's marks and shell",
         {"QUILTDECK=1", "QUILTDECK_SESSION=OTHER", "SHELL=/bin/zsh"},
         {"SHELL=/usr/bin/fish", "QUILTDECK=1", "QUILTDECK_SESSION=T-1"},
         {"QUILTDECK_SESSION=OTHER", "SHELL=/bin/zsh"}},
        {"a name given twice: the first, as getenv reads it", {"EDITOR=nano", "EDITOR=vim"}, {"EDITOR=nano"}, {"EDITOR=vim"}},
        {"entries without a name", {"=x", "junk"}, {}, {"=x", "junk"}},
    };
    // The locales this machine has, for the rows.
    const auto installed = [](const std::string& name) {
        // The fake machine's locales: a rewrite holds only for a name in this set, so pt_BR.UTF-8,
        // en_GB.UTF-8 and nl_NL.UTF-8 count as missing.
        static const std::set<std::string> generated = {"C.UTF-8", "C.utf8", "en_US.UTF-8", "de_DE.UTF-8",
                                                        "fr_FR.UTF-8"};
        return generated.count(name) > 0;
    };
    for (const Case& c : cases) {
        // "T-1" becomes QUILTDECK_SESSION and fish becomes SHELL; en_US.UTF-8 is the LANG used
        // when no locale survives.
        const auto env = SessionLaunch::environment("T-1", "/usr/bin/fish", c.inherited, "en_US.UTF-8", installed);
        // At least five fixed entries: TERM and COLORTERM first, then SHELL, QUILTDECK and
        // QUILTDECK_SESSION last.
        ASSERT_GE(env.size(), 5u) << c.what;
        EXPECT_EQ(env[0], "TERM=xterm-256color") << c.what;
        EXPECT_EQ(env[1], "COLORTERM=truecolor") << c.what;
        EXPECT_EQ(std::vector<std::string>(env.end() - 3, env.end()),
                  (std::vector<std::string>{"SHELL=/usr/bin/fish", "QUILTDECK=1", "QUILTDECK_SESSION=T-1"}))
            << c.what;
        // Exactly once, so an added entry never doubles an inherited one.
        for (const auto& entry : c.present) EXPECT_EQ(std::count(env.begin(), env.end(), entry), 1) << c.what << ": " << entry;
        for (const auto& entry : c.absent) EXPECT_EQ(std::count(env.begin(), env.end(), entry), 0) << c.what << ": " << entry;
        // One entry a name.
        std::set<std::string> names;
        // A repeated name makes insert fail, which catches an entry that should have replaced
        // another but was added beside it.
        for (const auto& entry : env) EXPECT_TRUE(names.insert(entry.substr(0, entry.find('='))).second) << c.what << ": " << entry;
    }
    // Where en_US.UTF-8 is not installed.
    const std::vector<std::string> none;
    // With nothing inherited the fallback is used as given, at index 2, right after TERM and
    // COLORTERM.
    EXPECT_EQ(SessionLaunch::environment("T-1", "/bin/bash", none, "C.UTF-8", installed)[2], "LANG=C.UTF-8");
    // The C library's own answer: de_DE.UTF-8 is made by the install script, no machine has the
    // invented one.
    const std::vector<std::string> german = {"LANG=de_DE", "LC_MESSAGES=xx_YY.UTF-8"};
    // Without the predicate the C library is asked which locales exist; the rows rely on
    // de_DE.UTF-8 being present and xx_YY.UTF-8 never, so LANG is rewritten and LC_MESSAGES
    // dropped.
    const auto machine = SessionLaunch::environment("T-1", "/bin/bash", german, "C.UTF-8");
    EXPECT_EQ(std::count(machine.begin(), machine.end(), "LANG=de_DE.UTF-8"), 1);
    EXPECT_EQ(std::count_if(machine.begin(), machine.end(), [](const auto& e) { return e.starts_with("LC_MESSAGES="); }), 0);
    // A large environment comes through whole (each name is looked up in a set, not the list).
    std::vector<std::string> many;
    // 20000 distinct names, none of them a locale, terminal or tile variable, so all of them pass.
    for (int i = 0; i < 20000; ++i) many.push_back("V" + std::to_string(i) + "=" + std::to_string(i));
    // Six more than given: TERM, COLORTERM, the LANG fallback, SHELL, QUILTDECK and
    // QUILTDECK_SESSION.
    EXPECT_EQ(SessionLaunch::environment("T-1", "/bin/bash", many, "C.UTF-8", installed).size(), many.size() + 6);
    // The process's own environment, as the program hands it on.
    ::setenv("QUILTDECK_TEST_SESSION_VARIABLE", "kept", 1);
    // Given no list, the process's own environment is read, so the variable set just before shows
    // up.
    const auto own = SessionLaunch::environment("T-1", "/bin/bash");
    EXPECT_EQ(std::count(own.begin(), own.end(), "QUILTDECK_TEST_SESSION_VARIABLE=kept"), 1);
    ::unsetenv("QUILTDECK_TEST_SESSION_VARIABLE");
}

// The folder key as the assistant makes it (each row's key read off the CLI 2.1.328's own folders),
// and the folder it keeps conversations under: a link's target, a folder under a linked parent.
TEST(SessionLaunchTest, LatestConversationOfAFolder) {
    // With "/work/cli/d/" in front, the path runs past 200 characters and so takes the
    // cut-and-hash form.
    const std::string x120(120, 'x'), y120(120, 'y');
    const struct {
        std::string folder, key;
    } keys[] = {
        {"/Users/a.b/my_app", "-Users-a-b-my-app"},
        {"/tmp/caf\xC3\xA9 x", "-tmp-caf--x"},
        // An emoji is two UTF-16 units, a CJK character one; an accent decomposed (NFD) a unit more.
        {"/\xE6\x97\xA5\xF0\x9F\x98\x80", "----"},
        {"/work/cli/d/emoji\xF0\x9F\x98\x80\xC3\xA9", "-work-cli-d-emoji---"},
        {"/tmp/cafe\xCC\x81", "-tmp-cafe-"},
        // A name that is no UTF-8: a broken sequence is one replacement character, what follows it kept.
        {"/tmp/\xE2\x82" "a", "-tmp--a"},
        // Past 200: the first 200, then the whole path's hash.
        {"/work/cli/d/" + x120 + "/" + y120, ("-work-cli-d-" + x120 + "-" + y120).substr(0, 200) + "-90h4hy"},
        {std::string(200, 'a'), std::string(200, 'a')},
    };
    // Each character that is not a letter or digit becomes a hyphen, one for each UTF-16 unit, so
    // "/Users/a.b/my_app" gives "-Users-a-b-my-app". A key of exactly 200 is kept whole; a longer
    // one is cut to 200 and a hash is added after a hyphen.
    for (const auto& row : keys) EXPECT_EQ(SessionLaunch::folderKey(row.folder), row.key) << row.folder;
    testing::TempFolder home;
    // With no projects folder at all the answer is std::nullopt, not an error.
    EXPECT_EQ(SessionLaunch::latestSessionId("/w/p", home.path()), std::nullopt);
    // "/w/p" keys to "-w-p", so its conversations live in this folder.
    const auto folder = home.path() / ".claude/projects/-w-p";
    const std::vector<std::pair<std::string, time_t>> files = {
        {"old.jsonl", 1000}, {"new.jsonl", 3000}, {"newer.txt", 5000}, {".jsonl", 6000}, {"mid.jsonl", 2000}};
    for (const auto& [name, seconds] : files) {
        testing::makeFile(folder / name, "{}\n");
        // Access and modification times both set to the row's seconds; the newest file gives the
        // id, its name without ".jsonl".
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0);
    }
    EXPECT_EQ(SessionLaunch::latestSessionId("/w/p", home.path()), "new");
    // "/w/q" has no folder under projects, so there is no conversation for it.
    EXPECT_EQ(SessionLaunch::latestSessionId("/w/q", home.path()), std::nullopt);

    // Through a link, and under a linked parent: the conversations of the folder linked to.
    testing::TempFolder place;
    const auto real = place.path() / "real", parent = place.path() / "parent";
    std::filesystem::create_directories(real);
    std::filesystem::create_directories(parent / "child");
    // "link" leads to real, and "lp" to parent, so "lp/child" resolves to parent/child.
    std::filesystem::create_directory_symlink(real, place.path() / "link");
    std::filesystem::create_directory_symlink(parent, place.path() / "lp");
    for (const auto& [target, named] : {std::pair{real, place.path() / "link"}, std::pair{parent / "child", place.path() / "lp/child"}}) {
        // The file sits under the key of the resolved path, not of the name used, so the lookup
        // only finds it by resolving the links first.
        const auto file = home.path() / ".claude/projects" / SessionLaunch::folderKey(target.string()) / "linked.jsonl";
        testing::makeFile(file, "{}\n");
        EXPECT_EQ(SessionLaunch::latestSessionId(named.string(), home.path()), "linked") << named;
        // conversationSaved finds the same file by its id through the same link.
        EXPECT_TRUE(SessionLaunch::conversationSaved(named.string(), "linked", home.path())) << named;
        // Removed so that the next pair's lookup cannot find this one.
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace quiltdeck
