#include "vantel/host/PseudoTerminalHelpers.h"

#include "platform/runtime/DescriptorLimit.h"
#include "platform/runtime/ProcessTree.h"

#include <dirent.h>
#include <linux/kcmp.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace vantel {

namespace {

struct PseudoTerminal {
    int master = -1;
    int slave = -1;
};

// Both ends are opened close-on-exec: a process that forks from another thread
// meanwhile must not carry them into its child.
std::optional<PseudoTerminal> openPseudoTerminal(const winsize& size) {
    PseudoTerminal pty;
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0) return std::nullopt;
    if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
        ::close(pty.master);
        return std::nullopt;
    }
#ifdef TIOCGPTPEER
    pty.slave = ::ioctl(pty.master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
#endif
    if (pty.slave < 0) {
        char name[128];
        if (::ptsname_r(pty.master, name, sizeof name) == 0) pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (pty.slave < 0) {
        ::close(pty.master);
        return std::nullopt;
    }
    ::ioctl(pty.slave, TIOCSWINSZ, &size);
    return pty;
}

// Every descriptor from `first` up: those the program opened without close-on-exec too.
void closeDescriptorsFrom(int first) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (last > 0 ? last : 65536); ++fd) ::close(static_cast<int>(fd));
}

// Handlers and ignored signals of this program are none of the child's business.
void resetSignalDispositions() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
}

}  // namespace

std::optional<PseudoTerminalHelpers::CStringArray> PseudoTerminalHelpers::allocateCStringArray(
    const std::vector<std::string>& strings) {
    try {
        CStringArray array;
        array.strings_ = strings;
        array.pointers_.reserve(strings.size() + 1);
        for (auto& s : array.strings_) array.pointers_.push_back(s.data());
        array.pointers_.push_back(nullptr);
        return array;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<PseudoTerminalHelpers::Child> PseudoTerminalHelpers::fork(
    const std::string& executable, const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::optional<std::string>& currentDirectory, const winsize& desiredWindowSize) {
    auto argv = allocateCStringArray(args);
    auto envp = allocateCStringArray(env);
    std::optional<std::string> program, directory;
    try {
        program = executable;
        directory = currentDirectory;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!argv || !envp) return std::nullopt;
    auto pty = openPseudoTerminal(desiredWindowSize);
    if (!pty) return std::nullopt;

    // No handler of ours may run in the child before its signals are reset.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls from here on.
        resetSignalDispositions();
        ::setsid();
        ::ioctl(pty->slave, TIOCSCTTY, 0);
        ::dup2(pty->slave, STDIN_FILENO);
        ::dup2(pty->slave, STDOUT_FILENO);
        ::dup2(pty->slave, STDERR_FILENO);
        closeDescriptorsFrom(STDERR_FILENO + 1);
        platform::runtime::restoreStartingDescriptorLimit();
        // A folder that cannot be entered leaves the child in the inherited one.
        if (directory && ::chdir(directory->c_str()) != 0) {
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program->c_str(), argv->data(), envp->data());
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(pty->slave);
    if (pid < 0) {
        ::close(pty->master);
        return std::nullopt;
    }
    return Child{pid, pty->master};
}

int PseudoTerminalHelpers::setWinSize(int masterPtyDescriptor, const winsize& windowSize) {
    return ::ioctl(masterPtyDescriptor, TIOCSWINSZ, &windowSize);
}

std::pair<int, int> PseudoTerminalHelpers::availableBytes(int fd) {
    int size = 0;
    const int status = ::ioctl(fd, FIONREAD, &size);
    return {status, size};
}

namespace {

// A small /proc file read whole; none when it cannot be read or says nothing.
std::optional<std::string> readProcFile(const std::string& path) {
    auto text = platform::runtime::ProcessTree::readProcFile(path);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// The number after `key` in a /proc text ("voluntary_ctxt_switches: 12"); base 16 for the signal masks.
std::optional<uint64_t> field(const std::string& text, const char* key, int base = 10) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    const char* start = text.c_str() + at + std::strlen(key);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(start, &end, base);
    if (end == start) return std::nullopt;
    return value;
}

// Blocked reading a descriptor.
bool isRead(long call) {
    static constexpr long reads[] = {
#ifdef SYS_read
        SYS_read,
#endif
#ifdef SYS_readv
        SYS_readv,
#endif
#ifdef SYS_pread64
        SYS_pread64,
#endif
#ifdef SYS_preadv
        SYS_preadv,
#endif
#ifdef SYS_preadv2
        SYS_preadv2,
#endif
    };
    return std::find(std::begin(reads), std::end(reads), call) != std::end(reads);
}

bool isPoll(long call) {
#ifdef SYS_poll
    if (call == SYS_poll) return true;
#endif
#ifdef SYS_ppoll
    if (call == SYS_ppoll) return true;
#endif
    return false;
}

bool isSelect(long call) {
#ifdef SYS_select
    if (call == SYS_select) return true;
#endif
#ifdef SYS_pselect6
    if (call == SYS_pselect6) return true;
#endif
    return false;
}

bool isEpollWait(long call) {
#ifdef SYS_epoll_wait
    if (call == SYS_epoll_wait) return true;
#endif
#ifdef SYS_epoll_pwait
    if (call == SYS_epoll_pwait) return true;
#endif
#ifdef SYS_epoll_pwait2
    if (call == SYS_epoll_pwait2) return true;
#endif
    return false;
}

// The most descriptors of a poll or select looked at.
constexpr unsigned long long mostWaitedOn = 1024;

// Blocked reading, or waiting for a descriptor.
bool isInputWait(long call) {
    static constexpr long waits[] = {
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_pselect6
        SYS_pselect6,
#endif
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_ppoll
        SYS_ppoll,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
#ifdef SYS_epoll_pwait
        SYS_epoll_pwait,
#endif
#ifdef SYS_epoll_pwait2
        SYS_epoll_pwait2,
#endif
    };
    return isRead(call) || std::find(std::begin(waits), std::end(waits), call) != std::end(waits);
}

// The pids of a children list ("12 345 ").
void addPids(const std::string& text, std::vector<pid_t>& pids) {
    const char* at = text.c_str();
    for (char* end = nullptr;; at = end) {
        const long child = std::strtol(at, &end, 10);
        if (end == at) break;
        if (child > 0) pids.push_back(static_cast<pid_t>(child));
    }
}

// The children of process `pid`, of all its threads.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder) return children;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (const auto text = readProcFile(tasks + "/" + entry->d_name + "/children")) addPids(*text, children);
    }
    ::closedir(folder);
    return children;
}

bool isGone(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// What /proc/<pid>/stat tells every user: state, parent, group, controlling terminal and name.
struct StatLine {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    long terminal = 0;  // its device number; 0: none
    std::string name;
    long threads = 1;
};

std::optional<StatLine> statOf(const std::string& folder) {
    const auto stat = readProcFile(folder + "/stat");
    if (!stat) return std::nullopt;
    // "pid (name) S ppid pgrp session tty_nr ...": the name may hold anything, the rest follows its
    // last parenthesis.
    const size_t open = stat->find('(');
    const size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat->size())
        return std::nullopt;
    long parent = 0, group = 0, session = 0, terminal = 0, threads = 1;
    // ... tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime priority nice num_threads
    const int fields = std::sscanf(stat->c_str() + close + 3, "%ld %ld %ld %ld %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %ld",
                                   &parent, &group, &session, &terminal, &threads);
    if (fields < 4) return std::nullopt;
    return StatLine{(*stat)[close + 2], static_cast<pid_t>(parent), static_cast<pid_t>(group), terminal,
                    stat->substr(open + 1, close - open - 1), fields == 5 ? threads : 1};
}

std::optional<StatLine> statOf(pid_t pid) { return statOf("/proc/" + std::to_string(pid)); }

// The live processes of the terminal's foreground `group` in the session, down from its leader,
// nearest first (at most `mostWalked` looked at). Only the stat line of each: the walk may pass
// hundreds (a build's jobs).
struct Member {
    pid_t pid;
    pid_t parent;
    std::string name;
};
std::vector<Member> groupMembers(pid_t group, pid_t leader, size_t mostWalked) {
    std::vector<Member> members;
    std::vector<pid_t> queue{leader};
    for (size_t next = 0; leader > 0 && next < queue.size() && next < mostWalked; ++next) {
        const pid_t pid = queue[next];
        const auto stat = statOf(pid);
        if (!stat || isGone(stat->state)) continue;
        if (stat->group == group) members.push_back({pid, stat->parent, stat->name});
        for (const pid_t child : childrenOf(pid)) queue.push_back(child);
    }
    return members;
}

// Programs that send the keys they read on to a terminal elsewhere (another machine, a
// multiplexer's server), by the name the system gives them.
bool relaysByName(std::string_view name) {
    for (const std::string_view relay : {"ssh", "mosh-client", "screen", "tmux", "tmux: client"}) {
        if (name == relay) return true;
    }
    return false;
}

// Whether a wait for descriptors has a deadline, from its arguments: a select or pselect given a
// time, a poll or an epoll wait given one that is not negative, a ppoll or epoll_pwait2 given a
// time. A line editor waiting for the rest of an escape sequence (the end of a paste it is taking
// in) waits so; one idle at its prompt waits without one.
bool waitHasDeadline(long call, const unsigned long long (&args)[6]) {
    const auto pointer = [&](int at) { return args[at] != 0; };
    const auto milliseconds = [&](int at) { return static_cast<int32_t>(static_cast<uint32_t>(args[at])) >= 0; };
    switch (call) {
#ifdef SYS_select
    case SYS_select: return pointer(4);
#endif
#ifdef SYS_pselect6
    case SYS_pselect6: return pointer(4);
#endif
#ifdef SYS_poll
    case SYS_poll: return milliseconds(2);
#endif
#ifdef SYS_ppoll
    case SYS_ppoll: return pointer(2);
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait: return milliseconds(3);
#endif
#ifdef SYS_epoll_pwait
    case SYS_epoll_pwait: return milliseconds(3);
#endif
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2: return pointer(3);
#endif
    default: return false;
    }
}

// The system call the process is blocked in (-1: none, running; -2: a wait with a deadline, which
// counts as busy); none where it is not ours to read.
std::optional<long> callOf(const std::string& folder) {
    const auto call = readProcFile(folder + "/syscall");
    if (!call) return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(call->c_str(), &end, 10);
    // "running" reads as no number.
    if (end == call->c_str()) return -1;
    unsigned long long args[6] = {};
    const char* at = end;
    for (auto& arg : args) {
        char* next = nullptr;
        arg = std::strtoull(at, &next, 16);
        if (next == at) return number;
        at = next;
    }
    return waitHasDeadline(number, args) ? -2 : number;
}

bool isChildWait(long call) {
#ifdef SYS_wait4
    if (call == SYS_wait4) return true;
#endif
#ifdef SYS_waitid
    if (call == SYS_waitid) return true;
#endif
    return false;
}


std::atomic<bool> queueFiguresHidden{false};
std::atomic<bool> fileComparisonRefused{false};

}  // namespace

void PseudoTerminalHelpers::setQueueFiguresHidden(bool on) { queueFiguresHidden.store(on); }
void PseudoTerminalHelpers::setFileComparisonRefused(bool on) { fileComparisonRefused.store(on); }

std::optional<PseudoTerminalHelpers::ProcessLook> PseudoTerminalHelpers::look(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string folder = "/proc/" + std::to_string(pid);
    const auto stat = statOf(folder);
    if (!stat) return std::nullopt;
    ProcessLook seen;
    seen.state = stat->state;
    seen.parent = stat->parent;
    seen.group = stat->group;
    // Every user may read a process's status: its signals, and how often it has gone to sleep.
    if (const auto status = readProcFile(folder + "/status")) {
        const uint64_t interrupt = uint64_t{1} << (SIGINT - 1);
        const uint64_t pending = field(*status, "SigPnd:", 16).value_or(0) | field(*status, "ShdPnd:", 16).value_or(0);
        seen.interruptPending = pending & interrupt;
        seen.interruptIgnored = field(*status, "SigIgn:", 16).value_or(0) & interrupt;
        seen.sleeps = field(*status, "voluntary_ctxt_switches:").value_or(0);
    }
    // Only its owner, or who may trace it, reads the call it is blocked in.
    seen.call = callOf(folder);
    // "time on a processor, time waiting for one, time slices".
    if (const auto schedule = queueFiguresHidden.load() ? std::nullopt : readProcFile(folder + "/schedstat")) {
        unsigned long long ran = 0, queued = 0;
        if (std::sscanf(schedule->c_str(), "%llu %llu", &ran, &queued) == 2) seen.queuedNanoseconds = queued;
    }
    return seen;
}

bool PseudoTerminalHelpers::threadRunning(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder) return false;
    bool running = false;
    size_t looked = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (running || entry->d_name[0] < '0' || entry->d_name[0] > '9' || ++looked > 64) continue;
        const auto stat = statOf(tasks + "/" + entry->d_name);
        running = stat && stat->state == 'R';
    }
    ::closedir(folder);
    return running;
}

bool PseudoTerminalHelpers::ProcessLook::waitsForInput() const {
    if (call) return *call >= 0 && isInputWait(*call);
    return state == 'S';
}

namespace {

// A job that shows nothing: both of its outputs are /dev/null (a shell's own helper: fish's
// completion generator on its first start, with a terminal it was handed to read). No line editor,
// nor a picker, works so. False where its descriptors are not ours to look at.
bool showsNothing(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    const auto discarded = [&](const char* fd) {
        struct stat seen{};
        return ::stat((folder + fd).c_str(), &seen) == 0 && S_ISCHR(seen.st_mode) && seen.st_rdev == makedev(1, 3);
    };
    return discarded("1") && discarded("2");
}

// A look at the shell's children, counting what it costs.
class ChildLook {
public:
    ChildLook(pid_t shell, int masterFd, size_t& work) : shell_(shell), masterFd_(masterFd), work_(work) {}

    std::optional<std::string> read(const std::string& path) {
        ++work_;
        return readProcFile(path);
    }
    std::optional<StatLine> stat(pid_t pid) {
        ++work_;
        return statOf(pid);
    }
    std::vector<pid_t> children(pid_t pid) {
        std::vector<pid_t> found;
        const std::string text = std::to_string(pid);
        if (const auto list = read("/proc/" + text + "/task/" + text + "/children")) addPids(*list, found);
        return found;
    }

    // What the child holds of the terminal: descriptors it may read it through, and whether one
    // of them is its own (opened by itself, not one it shares with the shell). None where its
    // descriptors are not ours to look at.
    struct Holding {
        std::vector<int> readable;
        bool own = false;
        bool input = false;  // its standard input is the terminal
    };
    std::optional<Holding> holding(pid_t pid) {
        const auto device = terminal();
        const std::string folder = "/proc/" + std::to_string(pid);
        ++work_;
        DIR* fds = ::opendir((folder + "/fd").c_str());
        if (!fds) return std::nullopt;
        Holding held;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const int fd = std::atoi(entry->d_name);
            struct stat seen{};
            ++work_;
            if (!device || ::stat((folder + "/fd/" + entry->d_name).c_str(), &seen) != 0 || !isTerminal(seen, *device))
                continue;
            const auto info = read(folder + "/fdinfo/" + entry->d_name);
            const auto flags = info ? field(*info, "flags:", 8) : std::nullopt;
            if (flags && (*flags & O_ACCMODE) == O_WRONLY) continue;
            held.readable.push_back(fd);
            held.input = held.input || fd == STDIN_FILENO;
            held.own = held.own || !sharedWithShell(pid, fd);
        }
        ::closedir(fds);
        return held;
    }

    bool showsNothing(pid_t pid) {
        work_ += 2;
        return vantel::showsNothing(pid);
    }

    // Whether a thread of the process is blocked reading one of `fds`, or waiting for one of them
    // to be readable (poll, select, epoll: a picker built on an event loop); none where that cannot
    // be read (not ours to, or the process is changing: an exec).
    std::optional<bool> readsNow(pid_t pid, const StatLine& line, const std::vector<int>& fds) {
        const std::string folder = "/proc/" + std::to_string(pid);
        std::vector<std::string> tasks{folder};
        if (line.threads > 1) {
            tasks.clear();
            ++work_;
            if (DIR* list = ::opendir((folder + "/task").c_str())) {
                while (const dirent* entry = ::readdir(list)) {
                    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && tasks.size() < 64)
                        tasks.push_back(folder + "/task/" + entry->d_name);
                }
                ::closedir(list);
            }
        }
        for (const std::string& task : tasks) {
            const auto call = read(task + "/syscall");
            if (!call) return std::nullopt;
            char* end = nullptr;
            const long number = std::strtol(call->c_str(), &end, 10);
            if (end == call->c_str()) continue;
            unsigned long long args[3] = {};
            for (auto& arg : args) arg = std::strtoull(end, &end, 16);
            const auto waited = waitsOn(pid, folder, number, args, fds);
            if (!waited) return std::nullopt;
            if (*waited) return true;
        }
        return false;
    }

private:
    // Whether the call, with these first arguments, waits for one of `fds` to be read; none where
    // what it waits on cannot be seen.
    std::optional<bool> waitsOn(pid_t pid, const std::string& folder, long number, const unsigned long long (&args)[3],
                                const std::vector<int>& fds) {
        const auto listed = [&](long fd) { return std::find(fds.begin(), fds.end(), fd) != fds.end(); };
        if (isRead(number)) return listed(static_cast<long>(args[0]));
        if (isEpollWait(number)) {
            // The set's watched descriptors, as the kernel lists them ("tfd: 0 events: 19 ...").
            const auto info = read(folder + "/fdinfo/" + std::to_string(args[0]));
            if (!info) return std::nullopt;
            for (size_t at = info->find("tfd:"); at != std::string::npos; at = info->find("tfd:", at + 4)) {
                if (listed(std::strtol(info->c_str() + at + 4, nullptr, 10))) return true;
            }
            return false;
        }
        const bool polls = isPoll(number), selects = isSelect(number);
        if (!polls && !selects) return false;
        // The descriptors it passed, read from its memory (this program started it, so may).
        const size_t count = static_cast<size_t>(std::min<unsigned long long>(polls ? args[1] : args[0], mostWaitedOn));
        const unsigned long long where = polls ? args[0] : args[1];
        if (count == 0 || where == 0) return false;
        std::vector<uint8_t> memory(polls ? count * sizeof(pollfd) : (count + 7) / 8);
        ++work_;
        iovec local{memory.data(), memory.size()}, remote{reinterpret_cast<void*>(where), memory.size()};
        if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(memory.size())) return std::nullopt;
        if (polls) {
            for (size_t i = 0; i < count; ++i) {
                pollfd entry{};
                std::memcpy(&entry, memory.data() + i * sizeof(pollfd), sizeof entry);
                if ((entry.events & POLLIN) && listed(entry.fd)) return true;
            }
            return false;
        }
        for (const int fd : fds) {
            if (fd >= 0 && static_cast<size_t>(fd) < count && (memory[static_cast<size_t>(fd) / 8] >> (fd % 8) & 1)) return true;
        }
        return false;
    }

private:
    std::optional<dev_t> terminal() {
        if (!device_) {
            char name[128];
            struct stat seen{};
            ++work_;
            device_ = ::ptsname_r(masterFd_, name, sizeof name) == 0 && ::stat(name, &seen) == 0 ? seen.st_rdev : dev_t{0};
        }
        if (*device_ == 0) return std::nullopt;
        return device_;
    }

    // The shell's own descriptors on the terminal: what its children inherit.
    bool sharedWithShell(pid_t pid, int fd) {
        if (!shellFds_) {
            shellFds_.emplace();
            const std::string folder = "/proc/" + std::to_string(shell_) + "/fd";
            ++work_;
            if (DIR* fds = ::opendir(folder.c_str())) {
                while (const dirent* entry = ::readdir(fds)) {
                    struct stat seen{};
                    ++work_;
                    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' &&
                        ::stat((folder + "/" + entry->d_name).c_str(), &seen) == 0 && isTerminal(seen, *device_))
                        shellFds_->push_back(std::atoi(entry->d_name));
                }
                ::closedir(fds);
            }
        }
        for (const int shellFd : *shellFds_) {
            ++work_;
            const long same = fileComparisonRefused.load() ? -1 : ::syscall(SYS_kcmp, shell_, pid, KCMP_FILE, shellFd, fd);
            if (same == 0) return true;
            // Where the kernel will not compare them (a container's filter refuses the call), what is
            // inherited keeps its number: the standard three, or one the shell holds as well (a
            // subshell keeps the shell's own, 255).
            if (same < 0)
                return fd <= STDERR_FILENO || std::find(shellFds_->begin(), shellFds_->end(), fd) != shellFds_->end();
        }
        return false;
    }

    // The terminal by its own name, or as /dev/tty: a process of the shell's group opening that
    // gets this one, its controlling terminal (a picker's own descriptor).
    static bool isTerminal(const struct stat& seen, dev_t device) {
        return S_ISCHR(seen.st_mode) && (seen.st_rdev == device || seen.st_rdev == makedev(5, 0));
    }


    pid_t shell_;
    int masterFd_;
    size_t& work_;
    std::optional<dev_t> device_;
    std::optional<std::vector<int>> shellFds_;
};

bool listed(const std::vector<pid_t>& pids, pid_t pid) { return std::binary_search(pids.begin(), pids.end(), pid); }

}  // namespace

std::optional<bool> PseudoTerminalHelpers::readsTerminalInGroup(pid_t process, pid_t group, int masterFd,
                                                                ChildrenMemory& memory) {
    memory.work = 0;
    if (process <= 0) return std::nullopt;
    ChildLook look(process, masterFd, memory.work);
    // A shell runs in one thread: its main thread's list is all of its children. An empty list
    // reads as none, as a missing one does: both are no children.
    const std::string pid = std::to_string(process);
    const auto text = look.read("/proc/" + pid + "/task/" + pid + "/children");
    if (!text) return std::nullopt;
    std::vector<pid_t> queue;
    addPids(*text, queue);
    ChildrenMemory now;
    const auto clock = std::chrono::steady_clock::now();
    bool found = false;
    // The quiet jobs looked at again this time: a few, in turn.
    std::vector<pid_t> relooked;
    for (size_t i = 0; i < memory.quiet.size() && relooked.size() < quietLookedAgain; ++i)
        relooked.push_back(memory.quiet[(memory.quietTurn + i) % memory.quiet.size()]);
    std::sort(relooked.begin(), relooked.end());
    now.quietTurn = memory.quiet.empty() ? 0 : (memory.quietTurn + relooked.size()) % memory.quiet.size();
    for (size_t next = 0; next < queue.size() && next < mostWalked; ++next) {
        const pid_t child = queue[next];
        // What is known of it holds while it is listed.
        if (listed(memory.elsewhere, child)) now.elsewhere.push_back(child);
        else if (listed(memory.settled, child)) now.settled.push_back(child);
        else if (listed(memory.readers, child)) now.readers.push_back(child);
        else if (listed(memory.quiet, child) && (found || !listed(relooked, child))) now.quiet.push_back(child);
        else {
            if (found) continue;
            const auto line = look.stat(child);
            if (!line || isGone(line->state)) continue;
            if (line->group != group) {
                now.elsewhere.push_back(child);
                continue;
            }
            const auto held = look.showsNothing(child) ? std::optional(ChildLook::Holding{}) : look.holding(child);
            const auto reading = held && !held->own && !held->readable.empty()
                                     ? look.readsNow(child, *line, held->readable)
                                     : std::optional<bool>(false);
            if (!held || held->own || !reading) {
                // Looked at again next time: what it holds may change (a job's redirections are
                // made a moment after it starts).
                found = true;
            } else if (*reading) {
                // Seen reading, it reads keys while it lives, also while it works on one.
                now.readers.push_back(child);
            } else if (const auto below = look.children(child); !below.empty()) {
                // A subshell waiting for what it runs: what matters is below it.
                queue.insert(queue.end(), below.begin(), below.end());
            } else {
                // A helper that has not the terminal for its input (a job, a tee, whatever it writes
                // to) settles once that has held a while; one that has, or was first seen just now,
                // is looked at again.
                auto first = std::find_if(memory.seen.begin(), memory.seen.end(), [&](const auto& s) { return s.first == child; });
                const bool wasQuiet = listed(memory.quiet, child);
                const auto since = first == memory.seen.end() ? clock : first->second;
                if (!held->input && clock - since >= settleAfter) now.settled.push_back(child);
                else if (held->input && (wasQuiet || clock - since >= settleAfter)) now.quiet.push_back(child);
                else now.seen.emplace_back(child, since);
            }
        }
        found = found || (!now.readers.empty() && now.readers.back() == child);
    }
    for (auto* pids : {&now.elsewhere, &now.readers, &now.settled, &now.quiet}) std::sort(pids->begin(), pids->end());
    const size_t work = memory.work;
    memory = std::move(now);
    memory.work = work;
    return found;
}

namespace {

// Whether a process holds the terminal open for reading: its standard input, or a descriptor past
// the standard three (a picker's /dev/tty); its standard output and error are outputs whatever
// their mode. None where its descriptors are not ours to look at.
std::optional<bool> holdsTerminalToRead(pid_t pid, int masterFd) {
    char name[128];
    struct stat terminal{};
    if (::ptsname_r(masterFd, name, sizeof name) != 0 || ::stat(name, &terminal) != 0) return std::nullopt;
    const std::string folder = "/proc/" + std::to_string(pid);
    DIR* fds = ::opendir((folder + "/fd").c_str());
    if (!fds) return std::nullopt;
    bool holds = false;
    while (const dirent* entry = ::readdir(fds)) {
        if (holds || entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == STDOUT_FILENO || fd == STDERR_FILENO) continue;
        struct stat seen{};
        if (::stat((folder + "/fd/" + entry->d_name).c_str(), &seen) != 0 || !S_ISCHR(seen.st_mode) ||
            (seen.st_rdev != terminal.st_rdev && seen.st_rdev != makedev(5, 0)))
            continue;
        const auto info = readProcFile(folder + "/fdinfo/" + entry->d_name);
        const auto flags = info ? field(*info, "flags:", 8) : std::nullopt;
        holds = !flags || (*flags & O_ACCMODE) != O_WRONLY;
    }
    ::closedir(fds);
    return holds;
}

}  // namespace

PseudoTerminalHelpers::Foreground PseudoTerminalHelpers::foreground(int masterFd, pid_t leader) {
    Foreground found;
    found.group = ::tcgetpgrp(masterFd);
    if (found.group <= 0) {
        found.group = 0;
        return found;
    }
    const std::vector<Member> members = groupMembers(found.group, leader, mostWalked);
    for (const Member& member : members) {
        if (found.readers.size() == mostReaders) break;
        const bool parent = std::any_of(members.begin(), members.end(),
                                        [&](const Member& other) { return other.parent == member.pid; });
        // A wrapper waits for its child; a reader may have started one (a helper, a job of its own).
        if (parent) {
            const auto call = callOf("/proc/" + std::to_string(member.pid));
            if (!call || isChildWait(*call)) continue;
        }
        if (showsNothing(member.pid)) continue;
        // A helper in the group that reads something else (a logging tee copying the shell's
        // output, a prompt's git): its waits say nothing of the reader's, whose signal would come
        // while it is busy (a line editor drawing the pasted line again), and be left for later.
        if (holdsTerminalToRead(member.pid, masterFd) == false) continue;
        found.readers.push_back(member.pid);
    }
    // A group out of the session's reach: its leader, as the terminal names it.
    if (found.readers.empty()) found.readers.push_back(found.group);
    return found;
}

std::vector<pid_t> PseudoTerminalHelpers::foregroundReaders(int masterFd, pid_t leader) {
    return foreground(masterFd, leader).readers;
}

bool PseudoTerminalHelpers::foregroundRelays(int masterFd, pid_t leader) {
    const pid_t group = ::tcgetpgrp(masterFd);
    const auto session = statOf(leader);
    if (group <= 0 || !session) return false;
    std::vector<Member> members = groupMembers(group, leader, mostWalked);
    // A group out of the session's reach: its leader, as the terminal names it.
    if (members.empty()) {
        if (const auto stat = statOf(group); stat && !isGone(stat->state)) members.push_back({group, stat->parent, stat->name});
    }
    for (const Member& member : members) {
        if (relaysByName(member.name)) return true;
        // A terminal of its own, which a child of its has for its controlling terminal (sudo's,
        // script's): what it reads of this one it writes there.
        for (const pid_t child : childrenOf(member.pid)) {
            const auto stat = statOf(child);
            if (stat && stat->terminal != 0 && stat->terminal != session->terminal) return true;
        }
    }
    return false;
}

namespace {

std::atomic<bool> peerByNameOnly{false};

// The child's side of the terminal, opened to look at it (never to become anyone's terminal).
int openPeer(int masterFd) {
    constexpr int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
#ifdef TIOCGPTPEER
    if (!peerByNameOnly.load()) {
        const int peer = ::ioctl(masterFd, TIOCGPTPEER, flags);
        if (peer >= 0) return peer;
    }
#endif
    char name[128];
    if (::ptsname_r(masterFd, name, sizeof name) != 0) return -1;
    return ::open(name, flags);
}

}  // namespace

void PseudoTerminalHelpers::setPeerByNameOnly(bool on) { peerByNameOnly.store(on); }

std::optional<int> PseudoTerminalHelpers::unreadInput(int masterFd) {
    const int peer = openPeer(masterFd);
    if (peer < 0) return std::nullopt;
    // What was written last may still be on its way in (the kernel hands it to the terminal's line
    // discipline on a worker of its own): a look for input waits for that hand-over, so that none
    // of it reads as read already.
    pollfd ready{peer, POLLIN, 0};
    ::poll(&ready, 1, 0);
    int unread = 0;
    const bool told = ::ioctl(peer, FIONREAD, &unread) == 0;
    ::close(peer);
    if (!told) return std::nullopt;
    return unread;
}

bool PseudoTerminalHelpers::childWaitsForInput(int masterFd, pid_t leader) {
    return readersWaitForInput(masterFd, foreground(masterFd, leader).readers);
}

bool PseudoTerminalHelpers::readersWaitForInput(int masterFd, const std::vector<pid_t>& readers) {
    return readersWaitForInput(masterFd, readers, unreadInput(masterFd));
}

bool PseudoTerminalHelpers::readersWaitForInput(int masterFd, const std::vector<pid_t>& readers,
                                                std::optional<int> unread) {
    if (unread && *unread > 0) return false;
    // No foreground process to tell of: nothing waits on it.
    if (readers.empty()) return true;
    return std::any_of(readers.begin(), readers.end(), [&](pid_t reader) {
        const std::string folder = "/proc/" + std::to_string(reader);
        const auto stat = statOf(folder);
        // Gone: nothing to wait for.
        if (!stat || isGone(stat->state)) return true;
        ProcessLook seen;
        seen.state = stat->state;
        seen.call = callOf(folder);
        if (!seen.waitsForInput()) return false;
        // Asleep, where the call cannot be read: not on its output, which would wait unread.
        return seen.call || availableBytes(masterFd).second == 0;
    });
}

}  // namespace vantel
