/*
 * Runs the setup poll and its install and login jobs. At each tick of a repeating main-loop timer,
 * a SetupProbe runs on the worker pool, and apply folds its answer into a stage, an account email
 * and a full-disk flag, posting didChange when any of them moves. One job at a time, install or
 * login, runs through JobRun: its lines feed progress_, and its exit records an error and probes
 * again. Timer, job and code-offer callbacks hold weak pointers, so a released Setup makes them do
 * nothing. start, check, install and login need the Setup to be owned by a shared_ptr, which make
 * provides.
 */
#include "quiltdeck/panels/Setup.h"

#include <algorithm>
#include <cctype>

#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/WorkerPool.h"
#include "quiltdeck/panels/ClaudeFirstRun.h"
#include "quiltdeck/panels/InstallFailure.h"
#include "quiltdeck/sessions/ShellCommand.h"
#include "quiltdeck/shell/L10n.h"
#include "quiltdeck/shell/Log.h"

#ifndef QUILTDECK_CLAUDE_INSTALLER
#define QUILTDECK_CLAUDE_INSTALLER "https://claude.ai/install.sh"
#endif

namespace quiltdeck {

using platform::runtime::MainLoop;

namespace {

// Returns the view with leading and trailing characters from `blanks` removed, or an empty view
// when all are blanks; e.g. "  ab\n" with " \t\r\n" gives first 2, last 3, so substr(2, 2) is
// "ab".
std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
    // which is undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

}  // namespace

namespace {

// Lives to the end of the process, as the work it hands out may.
std::shared_ptr<Setup>& sharedSetup() {
    // Since the pointer is never deleted, no static destructor runs on the shared_ptr at exit.
    static auto* instance = new std::shared_ptr<Setup>();
    return *instance;
}

}  // namespace

Setup& Setup::shared() {
    auto& instance = sharedSetup();
    // Created on first use with the login-shell probe and its default timeout; one installed
    // earlier through setShared is kept.
    if (!instance) instance = make(SetupProbe::loginShell());
    return *instance;
}

// The old instance lives on only while other strong holders, such as a worker closure from check,
// keep it.
void Setup::setShared(std::shared_ptr<Setup> setup) { sharedSetup() = std::move(setup); }

std::shared_ptr<Setup> Setup::make(std::unique_ptr<SetupProbe> probe) {
    // Shared ownership from the start is what shared_from_this and weak_from_this in start, check,
    // install and login rely on.
    return std::shared_ptr<Setup>(new Setup(std::move(probe)));
}

Setup::Setup(std::unique_ptr<SetupProbe> probe) : probe_(std::move(probe)) {}

Setup::~Setup() {
    stopTimer();
    if (codeOffer_) codeOffer_->cancel();
}

std::string_view Setup::name(Stage stage) {
    switch (stage) {
        case Stage::probing: return "probing";
        case Stage::needsInstall: return "needsInstall";
        case Stage::needsLogin: return "needsLogin";
        case Stage::ready: return "ready";
    }
    // Reached only for a value outside the named cases.
    return "probing";
}

void Setup::announce() { platform::runtime::NotificationCenter::defaultCenter().post(std::string(didChange)); }

void Setup::stopTimer() {
    if (timer_) timer_->cancel();
    // Clearing the pointer lets stopTimer run again safely, as from apply and then stop or the
    // destructor.
    timer_ = nullptr;
}

// --- The poll ----------------------------------------------------------------------------

void Setup::start() {
    // Probes at once instead of after a full pollInterval; stopTimer before scheduling makes a
    // second start replace the timer rather than add one.
    check();
    stopTimer();
    timer_ = MainLoop::main().scheduleRepeating(pollInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        // Once ready with full disk access, ticks skip the probe.
        if (self && !(self->stage_ == Stage::ready && self->fullDisk_)) self->check();
    });
}

void Setup::check() {
    // A tick that meets a running probe is dropped, not queued.
    if (checking_ || stopped_) return;
    // Cleared only in apply on the main loop, so at most one probe is in flight.
    checking_ = true;
    MainLoop* loop = &MainLoop::main();
    // The worker touches only the probe; the answer goes back to the main loop, where apply reads
    // and writes every field, and `self` keeps the Setup alive until then.
    platform::runtime::WorkerPool::shared().submit([self = shared_from_this(), probe = probe_, loop] {
        const SetupProbe::Status status = probe->probe();
        const bool fullDisk = probe->fullDiskAccess();
        loop->post([self, status, fullDisk] { self->apply(status, fullDisk); });
    });
}

void Setup::apply(const SetupProbe::Status& status, bool fullDisk) {
    // Cleared before the stopped_ test, so a probe that ends after stop leaves no stale flag.
    checking_ = false;
    if (stopped_) return;
    // No answer changes nothing: the stage stays as it was (probing at first) until one comes.
    if (status.unanswered) return;
    // Not found gives needsInstall whatever loggedIn says; found and logged in gives ready; found
    // and not logged in gives needsLogin.
    const Stage stage = !status.found ? Stage::needsInstall : status.loggedIn ? Stage::ready : Stage::needsLogin;
    // Another account counts; another sign-in method alone does not.
    const bool changed = stage != stage_ || status.email != email_ || fullDisk != fullDisk_;
    // Logged before the assignment below, while fullDisk_ still holds the old value.
    if (fullDisk != fullDisk_) Log::write(std::string("full disk access: ") + (fullDisk ? "true" : "false"));
    fullDisk_ = fullDisk;
    if (stage != stage_) {
        std::string line = "setup stage: ";
        line += name(stage);
        if (status.email) line += " (" + *status.email + ")";
        Log::write(line);
    }
    stage_ = stage;
    email_ = status.email;
    authMethod_ = status.method;
    // Ending the poll here does not stop later passes: installDone and loginDone call check
    // directly, which can come back here.
    if (status.found && status.loggedIn && fullDisk) {
        stopTimer();
        answerClaudeFirstRun();
    }
    // One notice after every field is set, so listeners read a consistent state; a change of
    // authMethod_ alone posts none.
    if (changed) announce();
}

void Setup::answerClaudeFirstRun() { ClaudeFirstRun::answer(); }

// --- Jobs ---------------------------------------------------------------------------------

std::string_view Setup::installerAddress() { return QUILTDECK_CLAUDE_INSTALLER; }

std::string Setup::installScript(std::string_view address) {
    // Quoted as one shell word, so the address is spliced into the script literally.
    const std::string url = ShellCommand::quoteForShell(address);
    // A download that fails must not run, in whole or in part: it is fetched
    // to a file first, and run only when it is whole and looks like a script.
    // The background runs and `wait` let a cancel's TERM reach the traps at
    // once, so the file goes also then.
    // curl says why it failed on its own (-S); wget is quiet, so the job says that it failed
    // and its status, which tells the cause (InstallFailure reads both).
    std::string script =
        "f=$(mktemp \"${TMPDIR:-/tmp}/quiltdeck-install.XXXXXXXX\") || exit 1\n"
        "trap 'rm -f \"$f\"' EXIT\n"
        "trap 'exit 143' TERM HUP INT\n"
        "d=curl\n"
        "if command -v curl >/dev/null 2>&1; then\n"
        "  curl -fsSL --proto =https --proto-redir =https --connect-timeout 15 --max-time 600 -o \"$f\" " + url + " &\n"
        "elif command -v wget >/dev/null 2>&1; then\n"
        "  d=wget\n"
        "  wget -q --https-only --tries=1 --timeout=15 -O \"$f\" " + url + " &\n"
        "else\n"
        "  echo '" + std::string(InstallFailure::noDownloader) + "'; exit 127\n"
        "fi\n"
        "wait $! || { s=$?; [ $d = wget ] && echo '" + std::string(InstallFailure::wgetFailed) + "'\"$s)\"; exit $s; }\n"
        "if [ ! -s \"$f\" ] || [ \"$(head -c 2 \"$f\")\" != '#!' ]; then\n"
        "  echo '" + std::string(InstallFailure::notAScript) + "'; exit 65\n"
        "fi\n"
        "bash \"$f\" &\n"
        "wait $!\n";
    // Exit status tells the cause: 1 when mktemp fails, 127 with no downloader, the downloader's
    // own status, 65 for a file that is empty or lacks "#!", else the installer's status.
    return script;
}

std::vector<std::string> Setup::installArguments() {
    // Runs through a login shell (-l), so the user's profile sets the search path for the script.
    return {"/bin/bash", "-lc", installScript(installerAddress())};
}

std::vector<std::string> Setup::loginArguments(bool console) {
    std::string command(ShellCommand::pathExport);
    // exec lets claude take the shell's place, so the job's exit status is the CLI's own.
    command += "exec claude auth login";
    if (console) command += " --console";
    return ShellCommand::loginShellArguments(std::move(command));
}

void Setup::install() {
    // Only one job at a time: an install or login asked for while a job runs is ignored.
    if (job_ != Job::none) return;
    Log::write("install: started");
    job_ = Job::installing;
    lastError_.reset();
    progress_.clear();
    announce();
    std::weak_ptr<Setup> weak = weak_from_this();
    jobTask_ = JobRun::start(
        {installArguments(), false},
        [weak](std::string line) {
            if (auto self = weak.lock()) self->installLine(std::move(line));
        },
        [weak](int32_t status) {
            if (auto self = weak.lock()) self->installDone(status);
        });
}

void Setup::installLine(std::string line) {
    // Only the last line is kept; installDone logs it and hands it to InstallFailure::text.
    progress_ = std::move(line);
    announce();
}

void Setup::installDone(int32_t status) {
    job_ = Job::none;
    jobTask_ = nullptr;
    Log::write("install: exited " + std::to_string(status) + ", last line: " + progress_);
    // A zero exit leaves lastError_ empty, as install cleared it.
    if (status != 0) lastError_ = InstallFailure::text(status, progress_);
    // Reprobes so the stage follows the install; a probe already running stands in for this one.
    check();
    announce();
}

void Setup::login(bool console) {
    if (job_ != Job::none) return;
    Log::write(console ? "login: started (console)" : "login: started");
    job_ = Job::loggingIn;
    lastError_.reset();
    awaitingCode_ = false;
    loginURL_.reset();
    progress_.clear();
    announce();
    std::weak_ptr<Setup> weak = weak_from_this();
    // The field is offered even when no prompt line was recognised.
    codeOffer_ = MainLoop::main().postAfter(codeOfferDelay, [weak] {
        auto self = weak.lock();
        if (!self || self->job_ != Job::loggingIn || self->awaitingCode_) return;
        self->awaitingCode_ = true;
        self->announce();
    });
    jobTask_ = JobRun::start(
        {loginArguments(console), true},
        [weak](std::string line) {
            if (auto self = weak.lock()) self->loginLine(std::move(line));
        },
        [weak](int32_t status) {
            if (auto self = weak.lock()) self->loginDone(status);
        });
}

void Setup::loginLine(std::string line) {
    // A line without a recognised URL leaves the earlier one in place.
    if (auto url = JobLines::loginURL(line)) loginURL_ = std::move(url);
    // Matched case-insensitively anywhere in the line, so "Paste code here" opens the field at
    // once.
    if (lowercased(line).find("paste code") != std::string::npos) awaitingCode_ = true;
    progress_ = std::move(line);
    announce();
}

void Setup::loginDone(int32_t status) {
    job_ = Job::none;
    awaitingCode_ = false;
    jobTask_ = nullptr;
    // A pending offer is cancelled, so the field cannot open after the job ended.
    if (codeOffer_) codeOffer_->cancel();
    codeOffer_ = nullptr;
    Log::write("login: exited " + std::to_string(status));
    if (status != 0) lastError_ = t("ob_login_failed");
    check();
    // Cleared after check posts its probe; the probe answers later through apply.
    progress_.clear();
    announce();
}

void Setup::submitCode(std::string_view code) {
    // Surrounding whitespace is dropped, e.g. "  abc\r\n" becomes "abc", and exactly one newline
    // is added below, so the CLI reads one line.
    const std::string_view bare = trimmed(code, " \t\r\n");
    // Ignored when blank or when no login job is running.
    if (bare.empty() || job_ != Job::loggingIn || !jobTask_ || !jobTask_->running()) return;
    std::string line(bare);
    line += '\n';
    if (const auto error = jobTask_->send(line)) {
        // On failure the field stays offered, so the code can be sent again.
        Log::write("login: could not send code (" + *error + ")");
        return;
    }
    // The field closes until a new prompt or offer reopens it.
    awaitingCode_ = false;
    progress_ = t("ob_checking_code");
    announce();
}

void Setup::cancelJob() {
    // No-op without a running job; its end is reported through installDone or loginDone.
    if (!jobTask_ || !jobTask_->running()) return;
    Log::write(job_ == Job::installing ? "install: cancelled" : "login: cancelled");
    jobTask_->cancel();
}

void Setup::stop() {
    // From here check and apply do nothing; a probe already running finishes, but its answer is
    // dropped in apply.
    stopped_ = true;
    stopTimer();
    cancelJob();
}

}  // namespace quiltdeck
