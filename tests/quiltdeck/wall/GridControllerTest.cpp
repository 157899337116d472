#include "quiltdeck/wall/GridController.h"

#include "platform/ui/headless/HeadlessTextInputContext.h"

#include <gtest/gtest.h>

#include "quiltdeck/AppTestSupport.h"
#include "quiltdeck/app/AppDelegateTestSupport.h"
#include "quiltdeck/panels/ScriptedSetupProbe.h"

namespace quiltdeck {
namespace {

using testing::FakeTile;

class GridControllerTest : public ::testing::Test {
protected:
    GridControllerTest() { Store::shared().setOpenTiles({}); }

    std::unique_ptr<GridController> makeGrid() {
        auto grid = std::make_unique<GridController>(
            [this](const TileRequest& request, uint16_t) {
                auto tile = std::make_unique<FakeTile>(request);
                tiles.push_back(tile.get());
                return tile;
            },
            HookServer::Options{0, 0, &loop, {}});
        grid->viewDidLoad();
        return grid;
    }
    TileRequest request(const std::string& name) {
        TileRequest made;
        made.cwd = (folder / name).string();
        std::filesystem::create_directories(made.cwd);
        made.name = name + " (shell)";
        return made;
    }

    platform::runtime::VirtualMainLoop loop;
    platform::runtime::ScopedMainLoop scoped{loop};
    testing::TempFolder folder;
    std::vector<FakeTile*> tiles;
};

TEST_F(GridControllerTest, CellsShareTheViewEqually) {
    using platform::gfx::Rect;
    platform::ui::headless::HeadlessWindow window({1000, 600}, 1);
    auto grid = makeGrid();
    window.setContentView(&grid->view());
    const struct {
        size_t index, count;
        Rect frame;
    } cases[] = {
        {0, 1, {18, 108, 964, 474}},
        {0, 2, {18, 108, 473, 474}},
        {1, 2, {509, 108, 473, 474}},
        {0, 3, {18, 108, 473, 228}},  // two columns, two rows: the first row on top
        {2, 3, {18, 354, 473, 228}},
    };
    for (const auto& test : cases) {
        while (grid->sessions().size() < test.count) {
            std::string name = "t";
            name += std::to_string(grid->sessions().size());
            grid->open(request(name));
        }
        EXPECT_EQ(grid->tile(grid->sessions()[test.index]->id())->frame(), test.frame) << test.index << "/" << test.count;
    }
}

TEST_F(GridControllerTest, HookDeliveriesReachTheTileWithThatId) {
    auto grid = makeGrid();
    auto& tile = static_cast<FakeTile&>(*grid->open(request("a")));
    grid->hooks().onHook(tile.id(), "Stop", nlohmann::json::object());
    grid->hooks().onHook("nobody", "Stop", nlohmann::json::object());
    grid->hooks().onRename(tile.id(), "Renamed");
    grid->hooks().onMetrics("nobody", nlohmann::json::object());
    grid->hooks().onFeed("nobody", nlohmann::json::object());
    EXPECT_EQ(tile.hooks, std::vector<std::string>{"Stop"});
    EXPECT_EQ(tile.title(), "Renamed");
    const std::string log = testing::logContents();
    EXPECT_NE(log.find("metrics: dropped, no tile nobody\n"), std::string::npos);
    EXPECT_NE(log.find("feed: dropped, no tile nobody\n"), std::string::npos);
}

TEST_F(GridControllerTest, RecordsOfSavedAndExitedTiles) {
    auto grid = makeGrid();
    auto& live = static_cast<FakeTile&>(*grid->open(request("live")));
    live.setWall("Second");
    auto& ended = static_cast<FakeTile&>(*grid->open(request("ended")));
    ended.setStatus(SessionStatus::exited);
    grid->saveOpenTiles();
    ASSERT_EQ(Store::shared().openTiles().size(), 1u);
    const auto saved = Store::shared().openTiles()[0];
    EXPECT_EQ(saved.tileId, live.id());
    EXPECT_EQ(saved.wall, "Second");
    EXPECT_EQ(saved.name, "live");  // the folder's name, never the session's
    grid->recordExitedTiles();
    const auto recorded = Store::shared().closed().front();
    EXPECT_EQ(recorded.cwd, ended.request.cwd);
    EXPECT_EQ(recorded.tileId, std::nullopt);
    EXPECT_EQ(recorded.wall, std::nullopt);  // the main wall
}

// Every live assistant tile goes by a name of its own (the assistant takes another itself, at each
// start, for one another live session has): a second tile on a folder is "alpha-2", kept when it
// restarts, and the same again when the wall comes back at the next launch; shells pass no name.
TEST_F(GridControllerTest, EachAssistantTileGoesByANameNoOtherLiveTileHas) {
    const auto names = [](GridController& grid) {
        std::vector<std::string> found;
        for (const WallTile* tile : grid.sessions()) found.push_back(tile->name());
        return found;
    };
    auto grid = makeGrid();
    TileRequest alpha = request("alpha");
    alpha.name = "alpha";
    TileRequest shell = alpha;
    shell.isShell = true;
    for (const TileRequest& r : {alpha, alpha, shell, alpha}) grid->open(r);
    EXPECT_EQ(names(*grid), (std::vector<std::string>{"alpha", "alpha-2", "alpha", "alpha-3"}));
    grid->restart(grid->sessions()[1]->id(), true);
    EXPECT_EQ(names(*grid), (std::vector<std::string>{"alpha", "alpha-2", "alpha", "alpha-3"}));
    grid->close(grid->sessions()[0]->id());
    grid->open(alpha);
    EXPECT_EQ(names(*grid), (std::vector<std::string>{"alpha-2", "alpha", "alpha-3", "alpha"}));
    // At the next launches, from what was saved: each keeps its name.
    grid->saveOpenTiles();
    for (int launch = 0; launch < 3; ++launch) {
        auto again = makeGrid();
        again->restoreOpenTiles();
        EXPECT_EQ(names(*again), (std::vector<std::string>{"alpha-2", "alpha", "alpha-3", "alpha"})) << launch;
        again->saveOpenTiles();
    }
    // Two tiles on a folder, the first closed, then two launches: the other is alpha-2 still.
    grid.reset();
    Store::shared().setOpenTiles({});
    auto two = makeGrid();
    two->open(alpha);
    two->open(alpha);
    two->close(two->sessions()[0]->id());
    two->saveOpenTiles();
    for (int launch = 0; launch < 2; ++launch) {
        auto again = makeGrid();
        again->restoreOpenTiles();
        EXPECT_EQ(names(*again), std::vector<std::string>{"alpha-2"}) << launch;
        again->saveOpenTiles();
    }
}

TEST_F(GridControllerTest, RestoreKeepsIdsAndLeavesMissingFoldersInTheHistory) {
    Store::ClosedTile kept, gone;
    kept.cwd = (folder / "kept").string();
    std::filesystem::create_directories(kept.cwd);
    kept.tileId = "tile-1";
    kept.claudeSessionId = "conversation";
    gone.cwd = (folder / "gone").string();
    gone.tileId = "tile-2";
    gone.title = "Gone";
    Store::shared().setOpenTiles({kept, gone});
    auto grid = makeGrid();
    std::vector<std::vector<std::string>> notReopened;
    grid->onTilesNotReopened = [&](std::vector<Store::ClosedTile> tiles) {
        notReopened.emplace_back();
        for (const Store::ClosedTile& tile : tiles) notReopened.back().push_back(tile.cwd + " " + tile.title);
    };
    grid->restoreOpenTiles();
    // Said once, when the restore ends, with the tile and its folder.
    EXPECT_EQ(notReopened, (std::vector<std::vector<std::string>>{{gone.cwd + " Gone"}}));
    ASSERT_EQ(grid->sessions().size(), 1u);
    EXPECT_EQ(tiles[0]->id(), "tile-1");
    EXPECT_EQ(tiles[0]->request.resume, "conversation");
    EXPECT_TRUE(tiles[0]->request.carryOver);
    EXPECT_EQ(Store::shared().closed().front().cwd, gone.cwd);
    ASSERT_EQ(Store::shared().openTiles().size(), 1u);
    EXPECT_EQ(Store::shared().openTiles()[0].tileId, "tile-1");
    EXPECT_NE(testing::logContents().find("reopen: folder missing, kept in history: " + gone.cwd), std::string::npos);
}

TEST_F(GridControllerTest, ClosingTheActiveTileMakesTheFirstActive) {
    auto grid = makeGrid();
    grid->open(request("a"));
    grid->open(request("b"));
    grid->open(request("c"));
    grid->focus(2);
    // Not in a window: closing asks nothing.
    grid->requestClose(tiles[2]->id());
    EXPECT_EQ(grid->sessions().size(), 2u);
    EXPECT_EQ(grid->activeId(), tiles[0]->id());
    grid->focus(7);
    EXPECT_EQ(grid->activeId(), tiles[0]->id());
    grid->close("unknown");
    EXPECT_EQ(grid->sessions().size(), 2u);
}

TEST_F(GridControllerTest, AResumeThatFailsStartsTheTileAfresh) {
    auto grid = makeGrid();
    TileRequest resumed = request("a");
    resumed.resume = "old";
    auto& tile = static_cast<FakeTile&>(*grid->open(resumed));
    const std::string id = tile.id();
    tile.typedAhead = "fix the build\r";
    tile.onResumeFailed();
    // Inside the session's own exit: on the next turn, in the same place, with a new id, and
    // what was typed into the tile meanwhile goes to the new one.
    loop.runPending();
    ASSERT_EQ(grid->sessions().size(), 1u);
    EXPECT_NE(tiles.back()->id(), id);
    EXPECT_EQ(tiles.back()->request.resume, std::nullopt);
    EXPECT_FALSE(tiles.back()->request.continueLatest);
    EXPECT_EQ(tiles.back()->request.typedAhead, "fix the build\r");
}

// The setup card stands centred on the empty wall and asks for a new tile from its last step.
TEST_F(GridControllerTest, EmptyWallShowsTheSetupCard) {
    Store::shared().setOnboarded(false);
    auto grid = makeGrid();
    grid->view().setFrame({0, 0, 1000, 900});
    auto& card = grid->emptyCard();
    EXPECT_FALSE(card.isHidden());
    // 40 in from either side, centred in the grid under the bar and tabs (90), lifted by 20.
    const double height = std::ceil(card.layoutContent(920, false));
    const platform::gfx::Rect shown = grid->view().convertFromWindow(card.convertToWindow(card.bounds()));
    EXPECT_EQ(shown, platform::gfx::Rect(40, 90 + std::max(24.0, (810 - height) / 2 - 20), 920, height));
    int asked = 0;
    grid->onNewRequested = [&] { ++asked; };
    card.tapOpen();
    EXPECT_EQ(asked, 1);

    TileRequest shell = request("s");
    shell.isShell = true;
    grid->open(shell);
    EXPECT_TRUE(card.isHidden());
    EXPECT_FALSE(Store::shared().onboarded());
    TileRequest assistant = request("a");
    assistant.isShell = false;
    grid->open(assistant);
    EXPECT_TRUE(Store::shared().onboarded());
    for (auto* tile : std::vector<FakeTile*>(tiles)) grid->close(tile->id());
    EXPECT_FALSE(card.isHidden());
    Store::shared().setOnboarded(false);
}

// At the window's smallest size the first launch's card is taller than the wall: it scrolls, and
// Tab brings its last button ("Choose a folder") into sight, in every language.
TEST_F(GridControllerTest, TheFirstScreensLastButtonIsReachedByTabAtTheSmallestSize) {
    Store::shared().setOnboarded(false);
    // Installed and signed in: the card's last step is the one to take.
    auto script = std::make_shared<testing::ScriptedProbe::Script>();
    script->last = {{true, true, std::string("user@example.com"), std::nullopt}, true};
    Setup::setShared(Setup::make(std::make_unique<testing::ScriptedProbe>(script)));
    Setup::shared().start();
    ASSERT_TRUE(loop.runUntil([] { return !Setup::shared().checking() && Setup::shared().stage() == Setup::Stage::ready; },
                              std::chrono::seconds(10)));
    struct SetupGoes {
        ~SetupGoes() { Setup::setShared(nullptr); }
    } setupGoes;
    platform::ui::headless::HeadlessWindow window({900, 480}, 1);
    auto grid = makeGrid();
    window.setContentView(&grid->view());
    OnboardingView& card = grid->emptyCard();
    platform::ui::Button& open = card.step(OnboardingView::openProject).button;
    for (const Lang lang : Lang::allCases()) {
        SCOPED_TRACE(lang.rawValue());
        Lang::setCurrent(lang);
        loop.runPending();
        ASSERT_FALSE(card.isHidden());
        window.makeFirstResponder(nullptr);
        for (int presses = 0; presses < 40 && window.firstResponder() != &open; ++presses) {
            platform::ui::KeyEvent tab;
            tab.key = platform::ui::Key::tab;
            tab.characters = tab.charactersIgnoringModifiers = "\t";
            window.sendKeyEvent(tab);
            loop.runPending();
        }
        ASSERT_EQ(window.firstResponder(), &open) << "Tab never reached it";
        // Whole inside the window's content, under the tab bar: in the wall's area as the window
        // shows it, whatever holds the card.
        const platform::gfx::Rect button = open.convertToWindow(open.bounds());
        const platform::gfx::Rect wall = grid->scrim().convertToWindow(grid->scrim().bounds());
        EXPECT_GE(button.y, std::max(wall.y, 0.0));
        EXPECT_LE(button.maxY(), std::min(wall.maxY(), 480.0));
        EXPECT_GT(wall.height, 0);
        // The wheel over the card takes it back to its top, and down again to the button.
        const platform::gfx::Rect cardSeen = card.convertToWindow(card.bounds());
        const auto wheel = [&](double dy) {
            platform::ui::ScrollEvent scroll;
            scroll.locationInWindow = {cardSeen.x + cardSeen.width / 2, wall.y + wall.height / 2};
            scroll.deltaY = dy;
            scroll.hasPreciseDeltas = true;
            for (int i = 0; i < 20; ++i) window.sendScrollEvent(scroll);
            loop.runPending();
        };
        wheel(40);
        EXPECT_LT(open.convertToWindow(open.bounds()).maxY(), button.maxY()) << "the wheel did not scroll the card";
        wheel(-40);
        const platform::gfx::Rect back = open.convertToWindow(open.bounds());
        EXPECT_GE(back.y, std::max(wall.y, 0.0)) << "the wheel did not bring the button back";
        EXPECT_LE(back.maxY(), std::min(wall.maxY(), 480.0));
    }
    Lang::setCurrent(Lang::en);
}

}  // namespace
}  // namespace quiltdeck

namespace quiltdeck {
namespace {

// A tile with a terminal of its own, as a session has.
class TerminalTile : public FakeTile {
public:
    using FakeTile::FakeTile;
    vantel::TerminalView* terminal() override { return &terminalView; }
    platform::ui::View& view() override { return terminalView; }
    vantel::TerminalView terminalView{platform::gfx::Rect{0, 0, 400, 300}};
};

// The grid paces its tiles' streaming output, and a change of a tile whose terminal is about to
// redraw reaches the card with that redraw (once for a burst of changes); a tile with nothing to
// redraw shows a change at once.
// A grid whose tiles have terminals of their own; the last one made in `made`.
std::unique_ptr<GridController> terminalGrid(platform::runtime::VirtualMainLoop& loop, TerminalTile*& made) {
    auto grid = std::make_unique<GridController>(
        [&made](const TileRequest& r, uint16_t) {
            auto tile = std::make_unique<TerminalTile>(r);
            made = tile.get();
            return tile;
        },
        HookServer::Options{0, 0, &loop, {}});
    grid->viewDidLoad();
    return grid;
}

TEST_F(GridControllerTest, AStreamingTilesCardChangesWithItsTerminalsNextRedraw) {
    using namespace std::chrono_literals;
    TerminalTile* made = nullptr;
    auto owned = terminalGrid(loop, made);
    GridController& grid = *owned;
    grid.open(request("a"));
    ASSERT_TRUE(made);
    TerminalTile& tile = *made;
    EXPECT_EQ(tile.terminalView.streamingDisplayInterval(), GridController::streamingTileInterval);
    TileView& card = *grid.tile(tile.id());
    auto shown = [&] { return card.subLabel().richText() ? card.subLabel().richText()->string() : std::string(); };
    // The new terminal's first redraw comes and goes.
    loop.advance(100ms);
    ASSERT_FALSE(tile.terminalView.pendingDisplayDue());

    tile.setStatus(SessionStatus::waiting);
    const std::string waiting = shown();
    tile.setStatus(SessionStatus::busy);
    const std::string busy = shown();
    EXPECT_NE(waiting, busy);

    tile.terminalView.feed("output");
    ASSERT_TRUE(tile.terminalView.pendingDisplayDue());
    const auto due = *tile.terminalView.pendingDisplayDue();
    const uint64_t redraws = tile.terminalView.displayUpdateCount();
    tile.setStatus(SessionStatus::idle);
    tile.setStatus(SessionStatus::waiting);
    EXPECT_EQ(shown(), busy);
    loop.advance(due - loop.now() - 1ns);
    EXPECT_EQ(shown(), busy);
    loop.advance(1ns);
    EXPECT_EQ(tile.terminalView.displayUpdateCount(), redraws + 1);
    EXPECT_EQ(shown(), waiting);
    // Once drawn, the next change is shown at once again.
    tile.setStatus(SessionStatus::busy);
    EXPECT_EQ(shown(), busy);
    grid.killAll();
}

// A tile on the wall and zoomed tells the window's input method where its caret stands, in window
// points, with the cursor hidden (as the CLI hides it), and again as the tile moves.
TEST_F(GridControllerTest, ATilesCaretIsWhereTheInputMethodIsToldItIs) {
    using namespace std::chrono_literals;
    TerminalTile* made = nullptr;
    platform::ui::headless::HeadlessWindow window({1200, 800}, 1);
    auto owned = terminalGrid(loop, made);
    GridController& grid = *owned;
    window.setContentView(&grid.view());
    window.setKeyWindow(true);
    grid.open(request("a"));
    grid.open(request("b"));
    ASSERT_TRUE(made);
    vantel::TerminalView& terminal = made->terminalView;
    auto& inputMethod = static_cast<platform::ui::headless::HeadlessTextInputContext&>(*window.textInputContext());
    terminal.feed("\x1b[?25l\x1b[6;4H");
    for (const bool zoomed : {false, true}) {
        SCOPED_TRACE(zoomed ? "zoomed" : "on the wall");
        if (zoomed) grid.zoom(made->id());
        window.makeFirstResponder(&terminal);
        loop.advance(600ms);
        terminal.updateCursorPosition();
        window.displayIfNeeded();
        const platform::gfx::Rect caret = terminal.convertToWindow(terminal.caretFrame());
        EXPECT_GT(caret.x, 0);
        EXPECT_GT(caret.width, 0);
        EXPECT_EQ(inputMethod.cursorLocation, caret);
        EXPECT_TRUE(inputMethod.focused);
    }
    window.setContentView(nullptr);
    grid.killAll();
}

}  // namespace
}  // namespace quiltdeck
