// quiltdeck-record: runs a tile's assistant the way a tile starts it (login
// shell, hook settings pointing at a hook server of its own, the tile prompt)
// on a pseudo-terminal (120 x 38 unless --size says), and writes what the tile's session sees
// (timed output chunks, hook posts, input, the exit) as JSON lines that the
// replayer of the tests reads (SessionRecording.h).
//
//   quiltdeck-record [--script input.jsonl] [--permission-mode MODE] [--resume ID] [--size COLSxROWS] out.jsonl
//                    [-- program args...]
//
// Without a script, the keys typed go to the assistant and its screen is shown
// here, so a person can record a session; a script gives timed input instead
// ({"t":1.5,"in":"hello\r"} per line) and resizes of the terminal, as when a
// tile is zoomed ({"t":3,"resize":[120,38]}). The recording ends when the
// child does.

#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/runtime/GLibMainLoop.h"
#include "quiltdeck/sessions/HookServer.h"
#include "quiltdeck/sessions/SessionLaunch.h"
#include "quiltdeck/sessions/ShellCommand.h"
#include "quiltdeck/sessions/Uuid.h"
#include "support/SessionRecording.h"
#include "vantel/host/LocalProcess.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using platform::runtime::Clock;

// Set by --size and by script resize steps, and read by getWindowSize, so a resize must change
// them before the child is told its new size.
int cols = 120;
int rows = 38;

// Receives the child's output and exit from LocalProcess and writes each event as one JSON line;
// the session's hooks and input are written through the same write method.
class Recorder : public vantel::LocalProcessDelegate {
public:
    Recorder(platform::runtime::MainLoop& loop, std::ofstream& out, bool echo) : loop_(loop), out_(out), echo_(echo) {}

    void write(json record) {
        // Stamps seconds since the recorder was built, rounded to milliseconds: 1.23456 s becomes
        // 1234.56, rounds to 1235, then 1.235.
        record["t"] = std::round(std::chrono::duration<double>(Clock::now() - start_).count() * 1000) / 1000;
        // The replace handler puts a replacement character for invalid UTF-8 in strings instead of
        // letting dump throw.
        out_ << record.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }

    void dataReceived(std::span<const uint8_t> slice) override {
        write(quiltdeck::testing::recordBytes("out", slice));
        // Only in interactive mode, so the person recording sees the assistant's screen; a short
        // write is not retried.
        if (echo_) (void)!::write(1, slice.data(), slice.size());
    }
    void processTerminated(vantel::LocalProcess&, std::optional<int32_t> exitCode) override {
        // A missing exit code is recorded as 0.
        write({{"exit", exitCode.value_or(0)}});
        // Hooks posted in the background may still be on their way.
        loop_.postAfter(500ms, [this] { loop_.quit(); });
    }
    // Cells are taken as 8 x 16 pixels, so the default 120 x 38 reports 960 x 608 pixels.
    winsize getWindowSize() override {
        const auto c = static_cast<unsigned short>(cols), r = static_cast<unsigned short>(rows);
        return {r, c, static_cast<unsigned short>(c * 8), static_cast<unsigned short>(r * 16)};
    }

private:
    platform::runtime::MainLoop& loop_;
    std::ofstream& out_;
    bool echo_;
    Clock::time_point start_ = Clock::now();
};

int usage() {
    std::cerr << "usage: quiltdeck-record [--script input.jsonl] [--permission-mode MODE] [--resume ID] [--size COLSxROWS] "
                 "out.jsonl [-- program args...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptPath, outPath, permissionMode = "manual";
    std::optional<std::string> resume;
    std::vector<std::string> program;
    // An option without its value falls through to the later branches and ends in usage; only the
    // first word not starting with '-' is the output path, and "--" takes every remaining argument
    // as the program.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--script" && i + 1 < argc) scriptPath = argv[++i];
        else if (arg == "--permission-mode" && i + 1 < argc) permissionMode = argv[++i];
        else if (arg == "--resume" && i + 1 < argc) resume = argv[++i];
        else if (arg == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &cols, &rows) == 2 && cols > 0 &&
                 rows > 0) {}
        else if (arg == "--") program.assign(argv + i + 1, argv + argc), i = argc;
        else if (outPath.empty() && arg[0] != '-') outPath = arg;
        else return usage();
    }
    if (outPath.empty()) return usage();
    std::ofstream out(outPath, std::ios::trunc);
    if (!out) return usage();

    platform::runtime::GLibMainLoop loop;
    platform::runtime::ScopedMainLoop scoped(loop);
    const std::string tile = quiltdeck::newUuid();
    quiltdeck::HookServer::Options options;
    options.firstPort = options.lastPort = 0;
    options.loop = &loop;
    quiltdeck::HookServer hooks(options);
    hooks.start();
    hooks.publish({{tile}, {}});

    // Without a script the session is typed live, and output is echoed to this terminal.
    const bool interactive = scriptPath.empty();
    Recorder recorder(loop, out, interactive);
    // The first argument is ignored; every hook post becomes a record with its event name and
    // body.
    hooks.onHook = [&](const std::string&, const std::string& event, const json& body) {
        recorder.write({{"hook", event}, {"body", body}});
    };

    char folder[4096];
    const std::string cwd = ::getcwd(folder, sizeof folder) ? folder : "/";
    // The header line has no "t" and goes out before any timed record.
    out << json{{"recording", 1}, {"cols", cols}, {"rows", rows}, {"tile", tile}, {"cwd", cwd}}.dump() << "\n";

    const std::string shell = quiltdeck::ShellCommand::loginShell();
    std::string text;
    // With no program after "--", the tile's assistant command is built; otherwise "exec" with
    // each word quoted, so the login shell replaces itself with the program.
    if (program.empty()) {
        quiltdeck::SessionLaunch::Assistant assistant;
        assistant.id = tile;
        assistant.name = "record";
        assistant.hookPort = hooks.port();
        assistant.permissionMode = permissionMode;
        assistant.resumeId = resume;
        text = quiltdeck::SessionLaunch::assistantCommand(assistant, {}, quiltdeck::ShellCommand::userShell().path);
    } else {
        text = "exec";
        for (const auto& word : program) text += " " + quiltdeck::ShellCommand::quoteForShell(word);
    }
    vantel::LocalProcess process(&recorder, &loop);
    process.startProcess(shell, {"-lc", text}, quiltdeck::SessionLaunch::environment(tile, quiltdeck::ShellCommand::userShell().path), std::nullopt, cwd);
    if (!process.running()) {
        std::cerr << "quiltdeck-record: cannot start " << shell << "\n";
        return 1;
    }

    // Records the bytes as input before handing them to the child, so the recording keeps them in
    // the order sent.
    auto send = [&](const std::string& bytes) {
        recorder.write(quiltdeck::testing::recordBytes(
            "in", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
        process.send({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    };
    termios saved{};
    // Raw mode is only used when standard input is a terminal; the saved modes are put back after
    // the loop ends.
    const bool rawInput = interactive && ::tcgetattr(0, &saved) == 0;
    std::shared_ptr<platform::runtime::Watch> keys;
    if (interactive) {
        if (rawInput) {
            termios raw = saved;
            ::cfmakeraw(&raw);
            ::tcsetattr(0, TCSANOW, &raw);
        }
        // On end of input or a read error the watch cancels itself; keys is captured by reference,
        // so the callback sees the watch assigned here.
        keys = loop.watchDescriptor(0, platform::runtime::IoEvent::readable, [&](platform::runtime::IoEvents) {
            char chunk[4096];
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n > 0) send(std::string(chunk, static_cast<size_t>(n)));
            else if (keys) keys->cancel();
        });
    } else {
        std::ifstream script(scriptPath);
        // All steps are scheduled now, so each "t" counts from about the start, not from the
        // previous step: a step at 1.5 and one at 3 run 1.5 s apart. Lines that are not JSON
        // objects are skipped, and a missing "t" means 0.
        for (std::string line; std::getline(script, line);) {
            const auto step = json::parse(line, nullptr, false);
            if (!step.is_object()) continue;
            const double at = step.contains("t") && step["t"].is_number() ? step["t"].get<double>() : 0.0;
            const auto delay = std::chrono::duration_cast<platform::runtime::Duration>(std::chrono::duration<double>(at));
            if (step.contains("in") && step["in"].is_string()) {
                // The bytes are copied into the callback, since step does not outlive this
                // iteration.
                loop.postAfter(delay, [&send, bytes = step["in"].get<std::string>()] { send(bytes); });
            } else if (const auto size = step.value("resize", json()); size.is_array() && size.size() == 2 &&
                                                                       size[0].is_number_integer() &&
                                                                       size[1].is_number_integer()) {
                // The globals change first because getWindowSize reads them for the size sent to
                // the child.
                loop.postAfter(delay, [&, c = size[0].get<int>(), r = size[1].get<int>()] {
                    cols = c, rows = r;
                    recorder.write({{"resize", {c, r}}});
                    process.setWindowSize(recorder.getWindowSize());
                });
            }
        }
    }
    // Runs until processTerminated quits the loop half a second after the child exits.
    loop.run();
    if (rawInput) ::tcsetattr(0, TCSANOW, &saved);
    return 0;
}
