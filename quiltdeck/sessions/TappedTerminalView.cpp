/*
 * A terminal view that runs a local process and lets callers watch bytes coming from it and input
 * going to it, and can hold typed input back. While input is held, `send` queues keystrokes, split
 * at carriage returns. `releaseInput` then feeds the queue to the process one piece at a time on
 * main-loop steps. Pastes, send-when-read, insisting sends, Ctrl+C and input past the size limit
 * first let go of what is held. It also routes link clicks through the platform link policy and
 * keeps the scroller and progress bar hidden.
 */
#include "quiltdeck/sessions/TappedTerminalView.h"

#include <algorithm>
#include <string_view>

#include "platform/runtime/MainLoop.h"
#include "platform/ui/LinkPolicy.h"
#include "platform/ui/Scroller.h"
#include "quiltdeck/shell/LinkOpener.h"
#include "quiltdeck/shell/Log.h"
#include "vantel/view/TerminalProgressBarView.h"

namespace quiltdeck {

TappedTerminalView::TappedTerminalView(const Rect& frame) : LocalProcessTerminalView(frame) {}

TappedTerminalView::TappedTerminalView(const Rect& frame, FontRef font, const vantel::TerminalOptions& options)
    : LocalProcessTerminalView(frame, std::move(font), options) {}

// The parent handles the bytes first, and only then does the `onBytes` observer see the same
// slice.
void TappedTerminalView::dataReceived(std::span<const uint8_t> slice) {
    LocalProcessTerminalView::dataReceived(slice);
    if (onBytes) onBytes(slice);
}

TappedTerminalView::~TappedTerminalView() {
    // The posted step captures `this`, so it must be cancelled before the view goes away.
    if (releaseStep_) releaseStep_->cancel();
}

// Only a view with no hold starts holding; during a release this does nothing, and the release
// runs on.
void TappedTerminalView::holdInput() {
    if (hold_ == Hold::none) hold_ = Hold::holding;
}

void TappedTerminalView::releaseInput() {
    if (hold_ != Hold::holding) return;
    hold_ = Hold::releasing;
    // Backdating by the wait limit makes the first step send a key at once, without waiting for
    // the process to read.
    lastReleasedAt_ = platform::runtime::MainLoop::main().now() - releaseWaitLimit;
    releaseStep();
}

void TappedTerminalView::dropHeldInput() {
    hold_ = Hold::none;
    heldKeys_.clear();
    heldBytes_ = 0;
    if (releaseStep_) releaseStep_->cancel();
    releaseStep_.reset();
}

// Each carriage return becomes its own key and the text between them one key, so "ls\rpwd" is kept
// as "ls", "\r", "pwd".
void TappedTerminalView::keep(std::span<const uint8_t> data) {
    heldBytes_ += data.size();
    std::string_view rest(reinterpret_cast<const char*>(data.data()), data.size());
    while (!rest.empty()) {
        // `find` gives npos when no carriage return is left, and `min` caps that to the rest of
        // the text.
        const size_t cut = rest.front() == '\r' ? 1 : std::min(rest.find('\r'), rest.size());
        heldKeys_.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
    }
}

void TappedTerminalView::releaseStep() {
    // This step is the posted task now running, so its handle is dropped before a new one may be
    // posted.
    releaseStep_.reset();
    if (hold_ != Hold::releasing) return;
    if (heldKeys_.empty()) {
        hold_ = Hold::none;
        return;
    }
    auto& loop = platform::runtime::MainLoop::main();
    // A key goes out once the process has read all earlier input, or once the wait limit has
    // passed since the last key, so a process that never reads still gets one key per limit.
    const bool read = inputUnread(*this) == 0;
    if (read || loop.now() - lastReleasedAt_ >= releaseWaitLimit) {
        const std::string key = std::move(heldKeys_.front());
        heldKeys_.pop_front();
        heldBytes_ -= key.size();
        lastReleasedAt_ = loop.now();
        LocalProcessTerminalView::send(*this, std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    }
    // Polls again after `releaseLook` until the queue empties or the hold is dropped.
    releaseStep_ = loop.postAfter(releaseLook, [this] { releaseStep(); });
}

void TappedTerminalView::letGoOfHeldInput(std::span<const uint8_t> coming) {
    if (hold_ == Hold::none) return;
    // Ctrl+C: the user gives up on what waited, as the terminal's own flush would; what comes
    // after still waits.
    if (coming.size() == 1 && coming[0] == 0x03) {
        heldKeys_.clear();
        heldBytes_ = 0;
        return;
    }
    // Remaining keys go out as one send, ahead of the new input that caused the flush.
    std::string held;
    for (const std::string& key : heldKeys_) held += key;
    dropHeldInput();
    if (!held.empty())
        LocalProcessTerminalView::send(*this, std::span(reinterpret_cast<const uint8_t*>(held.data()), held.size()));
}

void TappedTerminalView::send(vantel::TerminalView& source, std::span<const uint8_t> data) {
    if (onInput) onInput(data);
    const bool interrupt = data.size() == 1 && data[0] == 0x03;
    // Input that would push the queue past `heldInputLimit` falls through: the queue is flushed,
    // the hold is dropped, and the new data follows.
    if (hold_ != Hold::none && !interrupt && heldBytes_ + data.size() <= heldInputLimit) return keep(data);
    letGoOfHeldInput(data);
    LocalProcessTerminalView::send(source, data);
}

void TappedTerminalView::sendPasted(vantel::TerminalView& source, std::span<const uint8_t> data, uint64_t paste) {
    if (onInput) onInput(data);
    letGoOfHeldInput(data);
    LocalProcessTerminalView::sendPasted(source, data, paste);
}

void TappedTerminalView::sendWhenRead(vantel::TerminalView& source, std::span<const uint8_t> data) {
    if (onInput) onInput(data);
    letGoOfHeldInput(data);
    LocalProcessTerminalView::sendWhenRead(source, data);
}

void TappedTerminalView::sendInsisting(vantel::TerminalView& source, std::span<const uint8_t> data) {
    // Unlike the other send paths, this one does not report to `onInput`.
    letGoOfHeldInput(data);
    LocalProcessTerminalView::sendInsisting(source, data);
}

void TappedTerminalView::requestOpenLink(vantel::TerminalView&, const std::string& link,
                                         const std::map<std::string, std::string>&) {
    // A path that names no file is no link.
    const auto url = defaultLinkURL(link);
    if (!url) return;
    using platform::ui::LinkDecision;
    const LinkDecision decision = platform::ui::LinkPolicy::decide(*url, platform::ui::LinkOrigin::terminal);
    if (decision.action == LinkDecision::Action::refuse) {
        // Only the scheme is logged, never the full link, and "unnamed" is logged when there is no
        // scheme.
        Log::write("tile: refused " + (decision.scheme.empty() ? std::string("unnamed") : decision.scheme) + " link");
        return;
    }
    LinkOpener::follow(decision, window());
}

void TappedTerminalView::payloadCodesUsedUp(vantel::Terminal& source) {
    Log::write("tile: link codes used up: its " + std::to_string(source.options().maximumPayloadCodes) +
               " links are all on its lines; new links print as plain text until some leave");
}

void TappedTerminalView::resizeSubviews(Size oldSize) {
    LocalProcessTerminalView::resizeSubviews(oldSize);
    // After the parent lays out its subviews, the scroller and progress bar are hidden again on
    // each resize.
    hideScroller();
    hideProgressBar();
}

void TappedTerminalView::hideScroller() {
    for (auto* subview : subviews()) {
        if (dynamic_cast<platform::ui::Scroller*>(subview) && !subview->isHidden()) subview->setHidden(true);
    }
}

void TappedTerminalView::hideProgressBar() {
    for (auto* subview : subviews()) {
        if (dynamic_cast<vantel::TerminalProgressBarView*>(subview) && !subview->isHidden()) subview->setHidden(true);
    }
}

}  // namespace quiltdeck
