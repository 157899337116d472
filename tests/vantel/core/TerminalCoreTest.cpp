/*
 * Checks the terminal core through TestTerminal: escape sequences are fed in, and results are read
 * from terminal state, from the recording delegate's event strings and sends, and from log lines.
 * A virtual scheduler stands in for time, so time-outs are driven by advance(). Later tests cover
 * the per-terminal payload code quota and its collection, palette strategies, the environment
 * built for child programs, and how selection services register with a terminal and outlive it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "support/TerminalTestSupport.h"
#include "vantel/core/SelectionService.h"

using namespace vantel;
using vantel::testing::RecordingDelegate;
using vantel::testing::TestTerminal;

// The default screen is 80 by 25, so row 24 and column 79 are the last valid ones; past either
// end, and at negative rows, lookups give null or an empty optional rather than being clamped.
TEST(TerminalCoreTest, LookupsOutsideTheScreenFindNothing) {
    TestTerminal t;
    EXPECT_NE(t->getLine(24), nullptr);
    EXPECT_EQ(t->getLine(25), nullptr);
    EXPECT_EQ(t->getLine(-1), nullptr);
    EXPECT_FALSE(t->getCharData(80, 0).has_value());
    EXPECT_TRUE(t->getCharData(79, 0).has_value());
}

// BEL and ESC backslash both end an OSC. The last payload is not valid UTF-8 and yields an empty
// title event, while iconTitle keeps "icon".
TEST(TerminalCoreTest, TitlesFromOsc) {
    TestTerminal t;
    t.feed("\x1b]2;hi\x07");
    t.feed("\x1b]1;icon\x1b\\");
    t.feed("\x1b]0;\xff\xfe\x07");
    EXPECT_EQ(t.delegate.events, (std::vector<std::string>{"title:hi", "icon:icon", "title:"}));
    EXPECT_EQ(t->terminalTitle, "");
    EXPECT_EQ(t->iconTitle, "icon");
}

// The handler receives the bytes between "2;" and the terminator, and the built-in title handling
// no longer runs, so the delegate records no event.
TEST(TerminalCoreTest, RegisteredOscHandlerTakesPrecedence) {
    TestTerminal t;
    std::string seen;
    t->registerOscHandler(2, [&](std::span<const uint8_t> data) { seen.assign(data.begin(), data.end()); });
    t.feed("\x1b]2;mine\x07");
    EXPECT_EQ(seen, "mine");
    EXPECT_TRUE(t.delegate.events.empty());
}

// A fresh terminal per case keeps earlier log lines out. Nothing may reach stdout; the line,
// newline included, comes only through t.logged. Resets of unknown modes log nothing, while the
// matching sets each log a line.
TEST(TerminalCoreTest, UnknownSequencesAreLoggedOnlyWhenAsked) {
    struct Case {
        const char* input;
        const char* line;
    } cases[] = {
        {"\x1b[5^", "Info: Vantel: Unknown CSI Code (collect=[] code=^ pars=[5])\n"},
        {"\x1b[?1;2w", "Info: Vantel: Unknown CSI Code (collect=[63] code=w pars=[1, 2])\n"},
        {"\x1b#7", "Info: Vantel: Unknown ESC Code: ESC + 7 txt=[35]\n"},
        {"\x1b]4242;x\x07", "Info: Vantel: Unknown OSC code: 4242\n"},
        {"\x1b]9;4;5\x07", "Info: Vantel: Unknown OSC code: 9\n"},
        {"\x1b_X1\x1b\\", "Info: Vantel: Unknown APC code: X\n"},
        {"\x1b[=t", "Info: Unhandled csiT [61]\n"},
        {"\x1b(X", "Info: Vantel: Unknown ESC Code: ESC + X txt=[40]\n"},
        {"\x1b[1;2#}", "Info: CSI # } not implemented- XTPOPSGR with [1, 2]\n"},
        {"\x1b[?9999h", "Info: Unhandled DEC Private Mode Set (DECSET) with 9999\n"},
        {"\x1b[?41l\x1b[99l\x1b[>5l", ""},
        {"\x1b[99h", "Info: Unhandled verbatim setMode with 99 and []\n"},
        {"\x1b[>5h", "Info: Unhandled setMode (SM) with 5 and [62]\n"},
        {"\x1b[999m", "Info: Unknown SGR attribute: 999 [999]\n"},
        {"\x1b['z", "Info: TODO: Enable Locator Reporting (DECELR)\n"},
    };
    for (const auto& c : cases) {
        TestTerminal t;
        ::testing::internal::CaptureStdout();
        t.feed(c.input);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "silent by default: " << c.input;
        EXPECT_EQ(t.logged(c.input), c.line);
    }
}

// Set at 0 and again at 0.5, so the one-second limit now ends at 1.5: still held at 1.4, released
// at 1.6. The second set reports no second sync:on.
TEST(TerminalCoreTest, SynchronizedOutputTimesOutAfterOneSecondFromTheLastSet) {
    TestTerminal t;
    t.feed("\x1b[?2026h");
    t.scheduler.advance(0.5);
    t.feed("\x1b[?2026h");  // restarts the time-out
    t.scheduler.advance(0.9);
    EXPECT_TRUE(t->synchronizedOutputActive());
    t.scheduler.advance(0.2);
    EXPECT_FALSE(t->synchronizedOutputActive());
    EXPECT_EQ(t.delegate.events, (std::vector<std::string>{"sync:on", "sync:off"}));
    EXPECT_EQ(t.scheduler.pending(), 0u);
    t->endSynchronizedOutput();
    EXPECT_EQ(t.delegate.events.size(), 2u) << "ending when inactive calls nothing";
}

// The scheduler outlives the terminal, so the time-out comes due after the destructor has run; it
// must then reach no delegate.
TEST(TerminalCoreTest, TimeoutAfterTheTerminalIsGoneDoesNothing) {
    vantel::testing::VirtualScheduler scheduler;
    RecordingDelegate delegate;
    {
        Terminal terminal(&delegate, TerminalOptions(), &scheduler);
        terminal.beginSynchronizedOutput();
    }
    scheduler.advance(2);
    EXPECT_EQ(delegate.count("sync:off"), 0u);
}

// The three parts go out as one send, ESC [ 3;5 R. Without a delegate, replies to the queries fed
// in go nowhere, while the title and hidden cursor in the same input still apply.
TEST(TerminalCoreTest, RepliesGoOutInOneSendAndNowhereWithoutADelegate) {
    TestTerminal t;
    t->sendResponseParts(t->csi(), "3;5", "R");
    EXPECT_EQ(t.delegate.sends, std::vector<std::string>{"\x1b[3;5R"});

    Terminal orphan(nullptr, TerminalOptions());
    orphan.sendResponse(std::string_view("x"));  // dropped, no crash
    orphan.feed("\x1b[c\x1b[6n\x1b]10;?\x07\x1b[22;0t\x1b[18t\x1b[1t\x1bPq#0;2;100;0;0#0~~\x1b\\\x1b]2;kept\x07");
    orphan.hideCursor();
    EXPECT_EQ(orphan.terminalTitle, "kept");
    EXPECT_TRUE(orphan.cursorHidden);
    EXPECT_TRUE(orphan.terminalTitleStack.empty());
}

// pop() lowers the ring's count so the last line falls outside it, yet its cell still holds
// beyondCount's code; collection keeps that code and frees only the one no cell uses.
TEST(TerminalCoreTest, PayloadCollectionReleasesOnlyUnusedCodes) {
    TestTerminal t;
    auto used = t->makePayload(std::string("used"));
    auto unused = t->makePayload(std::string("unused"));
    auto beyondCount = t->makePayload(std::string("beyond"));
    ASSERT_TRUE(used && unused && beyondCount);
    CharData cell;
    cell.payload = *used;
    t->buffer().lines()[3].setCell(0, cell);
    // A line past the ring's count still holds its cells and keeps its payload alive.
    Buffer& b = t->buffer();
    cell.payload = *beyondCount;
    b.lines()[b.lines().count() - 1].setCell(1, cell);
    b.lines().pop();
    t->garbageCollectPayload();
    EXPECT_TRUE(used->target().has_value());
    EXPECT_TRUE(beyondCount->target().has_value());
    EXPECT_FALSE(unused->target().has_value());
    EXPECT_EQ(t->payloadCodes().size(), 2u);
}

// The payload table is the whole process's: one terminal may not take all of it.
TEST(TerminalCoreTest, PayloadCodesStopAtTheTerminalsQuota) {
    // Each link(n) wraps one "x" in an OSC 8 hyperlink, so the n-th link fed lands in column n.
    // With a quota of three, links 3 and 4 get code 0, while b's quota is its own.
    TestTerminal a(80, 25, [](TerminalOptions& o) { o.maximumPayloadCodes = 3; });
    TestTerminal b;
    auto link = [](int n) { return "\x1b]8;;https://q/" + std::to_string(n) + "\x1b\\x\x1b]8;;\x1b\\"; };
    for (int n = 0; n < 5; ++n) a.feed(link(n));
    EXPECT_EQ(a->payloadCodes().size(), 3u);
    EXPECT_NE(a.cell(2, 0).payload.code, 0);
    EXPECT_EQ(a.cell(3, 0).payload.code, 0) << "past the quota, in this terminal only";
    b.feed(link(9));
    EXPECT_NE(b.cell(0, 0).payload.code, 0);
    EXPECT_EQ(a.delegate.count("payloadCodesUsedUp"), 1u) << "said once, however many are refused";
    EXPECT_EQ(a->payloadCodesRefused(), 2u);
    a.feed("\x1b[2J");
    a->garbageCollectPayload();
    // Erasing leaves the cursor at column 5; collection frees the three erased codes, so link 7 in
    // cell 5 gets one.
    a.feed(link(7));
    EXPECT_NE(a.cell(5, 0).payload.code, 0) << "codes freed by collection are available again";

    // Without the host: codes of erased links come back once output has paid for the walk of the
    // lines, and at once after a reset.
    auto codeOfLastCell = [&a] { return a.cell(a->buffer().x() - 1, a->buffer().y()).payload.code; };
    // Links 8 and 9 take the two free codes and link 10 is refused, which reports used-up again
    // since codes were freed after the first report.
    a.feed(link(8) + link(9) + link(10));
    EXPECT_EQ(codeOfLastCell(), 0);
    EXPECT_EQ(a.delegate.count("payloadCodesUsedUp"), 2u) << "said again once half of the codes were free";
    a.feed("\x1b[2J" + link(11));
    EXPECT_EQ(codeOfLastCell(), 0) << "too little output since the last look";
    // 80 times 25 spaces are one screen of output, enough for the terminal to collect by itself;
    // the 2J before link 11 was not.
    a.feed("\x1b[2J" + std::string(80 * 25, ' ') + link(12));
    EXPECT_NE(codeOfLastCell(), 0);
    // ESC c resets the terminal, after which link 15 gets a code at once.
    a.feed(link(13) + link(14) + "\x1b" "c" + link(15));
    EXPECT_NE(codeOfLastCell(), 0);
    EXPECT_EQ(a.delegate.count("payloadCodesUsedUp"), 2u);
}

// Lists of 15 and 17 colours are refused whole. Under the starting strategy a background change
// rebuilds every entry and reports colorChanged:all; under xterm, entry 231 is white, a background
// change rebuilds nothing, and choosing xterm again reports nothing.
TEST(TerminalCoreTest, PaletteAndColourObservers) {
    TestTerminal t;
    EXPECT_EQ(t->ansiColors.size(), 256u);
    auto before = t->ansiColors;
    t->installPalette(std::vector<Color>(15));
    t->installPalette(std::vector<Color>(17));
    EXPECT_EQ(t->ansiColors, before);
    EXPECT_TRUE(t.delegate.events.empty());

    t->setBackgroundColor(Color(0xFFFF, 0xFFFF, 0xFFFF));
    EXPECT_EQ(t.delegate.events, std::vector<std::string>{"colorChanged:all"}) << "base16Lab rebuilds";
    t.delegate.clear();
    t->setAnsi256PaletteStrategy(Ansi256PaletteStrategy::xterm);
    EXPECT_EQ(t->ansiColors[231], Color(0xFFFF, 0xFFFF, 0xFFFF));
    t.delegate.clear();
    t->setBackgroundColor(Color(0, 0, 0));
    EXPECT_TRUE(t.delegate.events.empty()) << "xterm strategy does not rebuild";
    t->setAnsi256PaletteStrategy(Ansi256PaletteStrategy::xterm);
    EXPECT_TRUE(t.delegate.events.empty());
}

namespace {
// Sets the colour back on the terminal from inside its own change notification; the test below
// expects one call and the colour kept.
struct EchoingDelegate : RecordingDelegate {
    int foregroundCalls = 0;
    void setForegroundColor(Terminal& source, const Color& color) override {
        ++foregroundCalls;
        source.setForegroundColor(color);  // assigning back must not recurse
    }
};
}  // namespace

TEST(TerminalCoreTest, DelegateAssigningTheColourBackIsCalledOnce) {
    vantel::testing::TestTerminalOf<EchoingDelegate> t;
    t->setForegroundColor(Color(1, 2, 3));
    EXPECT_EQ(t.delegate.foregroundCalls, 1);
    EXPECT_EQ(t->foregroundColor(), Color(1, 2, 3));
}

// Row -1 is ignored. Rows 5, marked true, and 3 make the range 3..5, but the scroll-invariant
// range holds only row 3: the row marked true is left out of it.
TEST(TerminalCoreTest, UpdateRangesIgnoreRowsAboveTheScreen) {
    TestTerminal t;
    t->clearUpdateRange();
    t->updateRange(-1);
    EXPECT_FALSE(t->getUpdateRange().has_value());
    t->updateRange(5, true);
    t->updateRange(3);
    EXPECT_EQ(t->getUpdateRange(), std::make_pair(3, 5));
    EXPECT_EQ(t->getScrollInvariantUpdateRange(), std::make_pair(3, 3)) << "scrolling rows move with the content";
}

// With an empty list and no colour request, only TERM's default and LANG from the last argument
// come out. With the second list, the TERM override wins, COLORTERM is added, the list's LANG
// beats the default, TERM=screen and TMUX_PANE are dropped and SSH_AUTH_SOCK kept. With no list
// the process environment is read, so the variables are set around that call; WINDOWID is filtered
// out.
TEST(TerminalCoreTest, EnvironmentOptionLimitsAndStyleNames) {
    const std::vector<std::string> none, german = {"LANG=de_DE.UTF-8", "TERM=screen", "TMUX_PANE=%1", "SSH_AUTH_SOCK=/a"};
    EXPECT_EQ(Terminal::getEnvironmentVariables(std::nullopt, false, none, "C.UTF-8"),
              (std::vector<std::string>{"TERM=xterm-256color", "LANG=C.UTF-8"}))
        << "COLORTERM only on request";
    EXPECT_EQ(Terminal::getEnvironmentVariables(std::string("vt100"), true, german, "en_US.UTF-8"),
              (std::vector<std::string>{"TERM=vt100", "COLORTERM=truecolor", "LANG=de_DE.UTF-8", "SSH_AUTH_SOCK=/a"}));
    ::setenv("VANTEL_TEST_VARIABLE", "kept", 1);
    ::setenv("WINDOWID", "7", 1);
    const auto own = Terminal::getEnvironmentVariables(std::nullopt, true);
    EXPECT_EQ(std::count(own.begin(), own.end(), "VANTEL_TEST_VARIABLE=kept"), 1) << "the program's own environment";
    EXPECT_EQ(std::count_if(own.begin(), own.end(), [](const std::string& e) { return e.starts_with("WINDOWID="); }), 0);
    ::unsetenv("VANTEL_TEST_VARIABLE");
    ::unsetenv("WINDOWID");
    // A negative row limit is raised to 1.
    TerminalOptions options;
    options.setMaximumBidiParagraphRows(-3);
    EXPECT_EQ(options.maximumBidiParagraphRows, 1);
    EXPECT_EQ(cursorStyleFromTagName("steadyBar"), CursorStyle::steadyBar);
    EXPECT_FALSE(cursorStyleFromTagName("SteadyBar").has_value()) << "tags are matched exactly";
}

// Constructing a SelectionService registers it, so the explicit registerSelection adds no
// duplicate. Leaving scope unregisters the inner one, and destroying the terminal clears the
// survivor's terminal pointer.
TEST(TerminalCoreTest, SelectionsRegisterOnceAndOutliveTheirTerminal) {
    auto t = std::make_unique<TestTerminal>();
    SelectionService selection(**t);
    (*t)->registerSelection(&selection);
    EXPECT_EQ((*t)->selections().size(), 1u);
    {
        SelectionService other(**t);
        EXPECT_EQ((*t)->selections().size(), 2u);
    }
    EXPECT_EQ((*t)->selections().size(), 1u);
    t.reset();
    EXPECT_EQ(selection.terminal(), nullptr);
}

