/*
 * Adapts a Session to the WallTile interface. make turns a TileRequest into Session arguments and
 * opens the session. The constructor routes each session callback to the tile's own callback of
 * the same role, and the destructor unhooks them again. Most other calls go straight to the
 * session or its terminal view, while clipboard and drop work goes through Drop, with the shared
 * Store's folder for dropped files.
 */
#include "quiltdeck/wall/SessionTile.h"

#include "platform/ui/Pasteboard.h"
#include "quiltdeck/sessions/Drop.h"
#include "quiltdeck/sessions/ScreenScrape.h"
#include "quiltdeck/sessions/Store.h"

namespace quiltdeck {

std::unique_ptr<WallTile> SessionTile::make(const TileRequest& request, uint16_t hookPort) {
    return std::make_unique<SessionTile>(Session::open(arguments(request, hookPort)));
}

Session::Arguments SessionTile::arguments(const TileRequest& request, uint16_t hookPort) {
    Session::Arguments arguments;
    arguments.cwd = request.cwd;
    arguments.name = request.name;
    arguments.isShell = request.isShell;
    // A shell tile never gets a browser, whatever the request carries.
    arguments.browser = request.isShell ? std::nullopt : request.browser;
    arguments.hookPort = hookPort;
    arguments.resume = request.resume;
    arguments.title = request.title;
    arguments.userNamed = request.userNamed;
    arguments.command = request.command;
    arguments.continueLatest = request.continueLatest;
    arguments.carryOver = request.carryOver;
    arguments.id = request.id;
    arguments.typedAhead = request.typedAhead;
    return arguments;
}

// Each lambda captures this and reads the tile's callback only when it fires, so callbacks set
// after construction are the ones called, and an unset one is skipped.
SessionTile::SessionTile(std::shared_ptr<Session> session) : session_(std::move(session)) {
    // The grid sets its callbacks on the tile after this; the session calls through them then.
    session_->onChange = [this] {
        if (onChange) onChange();
    };
    session_->onPersist = [this] {
        if (onPersist) onPersist();
    };
    // A new session id reaches the tile's owner as onPersist; the tile has no separate callback
    // for it.
    session_->onSessionId = [this] {
        if (onPersist) onPersist();
    };
    session_->onResumeFailed = [this] {
        if (onResumeFailed) onResumeFailed();
    };
    session_->onBoot = [this] {
        if (onBoot) onBoot();
    };
}

// The session is shared and can outlive this tile (a namer holds it too). Its callbacks capture
// this, so they are cleared here, or a later call would reach a destroyed tile.
SessionTile::~SessionTile() {
    session_->onChange = nullptr;
    session_->onPersist = nullptr;
    session_->onSessionId = nullptr;
    session_->onResumeFailed = nullptr;
    session_->onBoot = nullptr;
}

bool SessionTile::pasteDrop(const platform::ui::Pasteboard& pasteboard) { return Drop::paste(pasteboard, *session_); }

void SessionTile::send(std::string_view text) { session_->view().send(text); }

vantel::KeysReader SessionTile::keysReader() const { return session_->view().process().keysReader(); }

// Only an assistant session that has booted and not exited can take Escape. It does while waiting,
// or when ScreenScrape::offersEscape finds it on the terminal's active screen.
bool SessionTile::offersEscape() {
    if (session_->isShell() || !session_->booted() || status() == SessionStatus::exited) return false;
    return status() == SessionStatus::waiting ||
           ScreenScrape::offersEscape(ScreenScrape::activeScreen(session_->view().getTerminal()));
}

// Passes the general pasteboard and the shared session, with a "drops" folder under the store's
// directory, to Drop.
void SessionTile::paste() {
    Drop::pasteClipboard(platform::ui::Pasteboard::general(), session_, Store::shared().dir() / "drops");
}

// An absent or empty selection leaves the pasteboard as it was.
void SessionTile::copySelection() {
    if (auto text = session_->view().getSelection(); text && !text->empty())
        platform::ui::Pasteboard::general().setString(std::move(*text));
}

void SessionTile::selectAll() { session_->view().selectAll(); }

// lastPrompt is set only when non-empty, and browserId only when a browser is attached.
Store::ClosedTile SessionTile::record() const {
    Store::ClosedTile record;
    record.title = session_->title().text;
    record.name = session_->name();
    record.cwd = session_->cwd();
    record.isShell = session_->isShell();
    if (session_->browser()) record.browserId = session_->browser()->deviceId;
    record.claudeSessionId = session_->claudeSessionId();
    if (!session_->lastPrompt().empty()) record.lastPrompt = session_->lastPrompt();
    record.userNamed = session_->title().userNamed;
    return record;
}

}  // namespace quiltdeck
