// Bytes through the view both ways, and the view's place in the scroll-back.
#include <algorithm>
#include <cmath>

#include "vantel/view/TerminalBidi.h"
#include "vantel/core/EscapeSequences.h"
#include "vantel/view/TerminalView.h"

namespace vantel {

namespace {

uint64_t nanoseconds(platform::runtime::TimePoint time) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

// --- Feeding ---------------------------------------------------------------------------------

void TerminalView::feed(std::span<const uint8_t> bytes) {
    // Output from the child changes the grid, so search results found in the old contents are
    // dropped before the bytes are parsed.
    search_->invalidate();
    // With mouse reporting allowed, any output ends an active selection before the new bytes
    // change the cells under it.
    if (settings_.allowMouseReporting) selection_->setActive(false);
    terminal_->feed(bytes);
    // Output that lands within the interactive window after a keystroke is drawn at once, so the
    // echo of a typed key shows without waiting; all other output is collected into one pending
    // display.
    if (shouldDisplayImmediatelyAfterUserInput()) {
        displayImmediately();
    } else {
        queuePendingDisplay();
    }
}

void TerminalView::feed(std::string_view text) { feed(bytesOf(text)); }

uint64_t TerminalView::lastUserInputUptimeNs() const {
    std::lock_guard lock(userInputLock_);
    return lastUserInputUptimeNs_;
}

bool TerminalView::shouldDisplayImmediatelyAfterUserInput() const {
    // While the program holds synchronized output, a half-written frame must not be drawn, so no
    // output is drawn early then.
    if (terminal_->synchronizedOutputActive()) return false;
    const uint64_t last = lastUserInputUptimeNs();
    // Zero stands for no user input yet, so output before the first key is always queued.
    if (last == 0) return false;
    const uint64_t now = nanoseconds(loop_.now());
    // The now >= last test keeps the unsigned subtraction from wrapping if the clock reads earlier
    // than the stored time. For example, with last = 5000 and a window of 1000, any now from 5000
    // to 6000 gives true.
    return now >= last && now - last <= interactiveInputDisplayWindowNs;
}

// On the loop thread the draw runs synchronously. From another thread a single draw is posted, and
// pendingDisplay_ drops repeat requests until that draw has run and cleared it.
void TerminalView::displayImmediately() {
    auto run = [this] {
        updateTextBlinkLifecycle();
        updateDisplay(true);
        pendingDisplay_ = false;
    };
    if (loop_.isLoopThread()) return run();
    if (pendingDisplay_) return;
    pendingDisplay_ = true;
    // The posted task captures raw this; the weak_ptr to lifetime_ lets it see that the view was
    // destroyed before the loop got to it, and then it does nothing.
    std::weak_ptr<int> alive = lifetime_;
    loop_.post([alive, run] {
        if (!alive.expired()) run();
    });
}

// --- Sending ---------------------------------------------------------------------------------

void TerminalView::noteUserInput() {
    {
        // The lock pairs with lastUserInputUptimeNs(), which
        // shouldDisplayImmediatelyAfterUserInput reads while feeding output.
        std::lock_guard lock(userInputLock_);
        // 0 means never: a clock that starts at 0 (the tests' virtual one) still counts.
        lastUserInputUptimeNs_ = std::max<uint64_t>(nanoseconds(loop_.now()), 1);
    }
    // Typing brings the caret into view and keeps it lit, so the user sees where the input goes.
    ensureCaretIsVisible();
    holdCaretBlink();
}

void TerminalView::send(std::span<const uint8_t> data) {
    noteUserInput();
    // std::exchange reads and clears the interrupt flags together, so a flag set by one Ctrl+C
    // shapes only this one send.
    const bool whenRead = std::exchange(interruptWaitsForRead_, false);
    const bool insists = std::exchange(interruptInsists_, false);
    // While pastes are queued, typed input waits behind them as an unfiltered item (false), so it
    // cannot overtake text that went before it.
    if (!pasteQueue_.empty()) {
        pasteQueue_.push(std::string(data.begin(), data.end()), false, ownerClockNs(), whenRead);
        if (!incomingPastes_.empty()) watchTypedInput();
        return;
    }
    deliverInput(data, 0, whenRead, insists);
}

void TerminalView::send(std::string_view text) { send(bytesOf(text)); }

void TerminalView::deliverInput(std::span<const uint8_t> data, uint64_t paste, bool whenRead, bool insists) {
    // Only a submission scanned while semantic input is armed marks it submitted. In any other
    // state the scan result changes nothing.
    if (terminal_->scanUserInputForSubmission(data) &&
        terminal_->buffer().semanticInput == SemanticInputState::armed) {
        terminal_->buffer().semanticInput = SemanticInputState::submitted;
    }
    if (!terminalDelegate_) return;
    // inputHandedOver_ counts only bytes given to a delegate. frameMarks_ records positions in
    // this count, so nothing is counted without a delegate.
    inputHandedOver_ += data.size();
    // A paste stream id wins over the read-wait flag, and that flag wins over insisting; plain
    // send is the default.
    if (paste) terminalDelegate_->sendPasted(*this, data, paste);
    else if (whenRead) terminalDelegate_->sendWhenRead(*this, data);
    else if (insists) terminalDelegate_->sendInsisting(*this, data);
    else terminalDelegate_->send(*this, data);
}

void TerminalView::sendPaste(std::string text, bool bracketed) {
    // A small paste with nothing queued goes out at once through send. A large paste, or any paste
    // arriving while others are still queued, is split into pieces so it keeps its place in line.
    if (pasteQueue_.empty() && text.size() <= pastePieceBytes) {
        const std::string filtered = filterPastedText(text);
        if (!bracketed) {
            // If an unbracketed paste filters to nothing, nothing is sent and no user input is
            // noted.
            if (!filtered.empty()) send(std::string_view(filtered));
            return;
        }
        // The start marker, the filtered text and the end marker are built in one buffer, so the
        // delegate gets the whole frame in a single send.
        std::vector<uint8_t> framed(EscapeSequences::bracketedPasteStart);
        framed.insert(framed.end(), filtered.begin(), filtered.end());
        framed.insert(framed.end(), EscapeSequences::bracketedPasteEnd.begin(), EscapeSequences::bracketedPasteEnd.end());
        send(std::span<const uint8_t>(framed));
        return;
    }
    // Filtering and writing tens of megabytes would hold the loop for most of a second.
    const bool first = pasteQueue_.empty();
    // The queued path does not pass through send, so the input time and caret are updated here.
    noteUserInput();
    const auto& start = EscapeSequences::bracketedPasteStart;
    const auto& end = EscapeSequences::bracketedPasteEnd;
    // The markers are queued as unpasted items around the pasted text. Only the text is filtered
    // and split, and each marker leaves as one piece that sendPastePieces can recognize by
    // equality.
    if (bracketed) pasteQueue_.push(std::string(start.begin(), start.end()), false);
    pasteQueue_.push(std::move(text), true);
    if (bracketed) pasteQueue_.push(std::string(end.begin(), end.end()), false);
    // Only the paste that finds the queue empty starts the turns. Later ones are picked up by the
    // chain of turns already running.
    if (first) schedulePastePieces(platform::runtime::Duration::zero());
}

void TerminalView::schedulePastePieces(platform::runtime::Duration delay) {
    // At most one turn is pending: a second request while one is due is ignored, even if it asks
    // for a different delay.
    if (pastePiecesDue_) return;
    pastePiecesDue_ = true;
    std::weak_ptr<int> alive = lifetime_;
    auto run = [this, alive] {
        if (alive.expired()) return;
        // The flag is cleared before sending, so sendPastePieces can schedule its own next turn.
        pastePiecesDue_ = false;
        sendPastePieces();
    };
    if (delay == platform::runtime::Duration::zero()) loop_.post(std::move(run));
    else loop_.postAfter(delay, std::move(run));
}

void TerminalView::sendPastePieces() {
    // A few pieces a turn, each a millisecond or two of filtering; the owner takes what it has room for.
    constexpr size_t turnBytes = 4 * pastePieceBytes;
    // sent counts bytes taken from the queue rather than bytes written out, because filtering can
    // change the size of a piece.
    size_t sent = 0;
    while (pasteQueue_.ready() && sent < turnBytes) {
        // Without a delegate the room is unlimited, so only the turn budget limits the loop.
        const size_t room = terminalDelegate_ ? terminalDelegate_->inputRoom(*this) : SIZE_MAX;
        // Less room than a piece (or a key) needs: the child reads, and room is made soon.
        if (room < std::min(pastePieceBytes, pasteQueue_.frontBytes())) break;
        // What filtering makes of a piece must fit the room too.
        const size_t piece = std::min(pasteQueue_.frontIsPasted() ? room / PasteQueue::mostGrowth : room, pastePieceBytes);
        // The piece is room divided by mostGrowth for pasted text, so even its largest filtered
        // form fits. Unpasted items may use the full room, and both are capped at pastePieceBytes.
        const size_t before = pasteQueue_.waitingBytes();
        const PasteQueue::Stream paste = pasteQueue_.frontPaste();
        const bool whenRead = pasteQueue_.frontWaitsForRead();
        const std::string out = pasteQueue_.take(piece);
        sent += before - pasteQueue_.waitingBytes();
        if (!out.empty()) deliverInput(bytesOf(out), paste, whenRead);
        // A marker counts only as an unpasted piece equal byte for byte to the start or end
        // sequence. Its mark holds the handed-over byte count just after it and whether it opened
        // a frame.
        const bool start = !paste && std::ranges::equal(out, EscapeSequences::bracketedPasteStart);
        if (start || (!paste && std::ranges::equal(out, EscapeSequences::bracketedPasteEnd))) {
            // A few: older ones were read long before anything an interrupt may discard.
            if (frameMarks_.size() >= 8) frameMarks_.erase(frameMarks_.begin(), frameMarks_.end() - 7);
            // The erase above keeps the newest seven, so the list holds eight at most after this.
            frameMarks_.emplace_back(inputHandedOver_, start);
        }
        markPastesHandedOver();
    }
    const bool unread = followPasteStreams();
    constexpr auto waitForRoom = std::chrono::milliseconds(5);
    // An open paste waiting for its next piece is sent on when the piece comes; one handed over
    // whole is watched until the child read it.
    if (!pasteQueue_.ready()) {
        // With nothing ready, another turn is scheduled only while a paste still waits to be read;
        // otherwise the chain stops until sendPaste starts it again.
        if (unread) schedulePastePieces(waitForRoom);
        return;
    }
    // A turn that stopped short of the budget was stopped by missing room, so the next one waits 5
    // ms for the child to read. A turn that used its whole budget goes again at once, letting
    // other loop work run in between.
    schedulePastePieces(sent < turnBytes ? waitForRoom : platform::runtime::Duration::zero());
}

void TerminalView::sendHorizontalKey(bool left) {
    Buffer& buffer = terminal_->buffer();
    const int row = buffer.yBase() + buffer.y();
    bool rightToLeft = false;
    // Direction is only looked at when the policy respects the terminal and the cursor's absolute
    // row lies inside the buffer lines; otherwise the arrows never swap.
    if (settings_.bidiHostPolicy == BidiHostPolicy::respectTerminal && row >= 0 && row < buffer.lines().count()) {
        const BidiPresentationState state = buffer.lines()[row].bidiState();
        // Explicit mode takes the line's stored fallback direction. Otherwise the paragraph's
        // resolved base direction is used, and the fallback only if no paragraph result exists.
        if (state.supportMode == BidiSupportMode::explicit_) {
            rightToLeft = state.fallbackDirection == BidiDirection::rightToLeft;
        } else if (auto paragraph = TerminalBidi::paragraphResult(row, buffer, terminal_->cols(), *terminal_,
                                                                  *fontSet_.normal)) {
            rightToLeft = paragraph->baseDirection == BidiDirection::rightToLeft;
        } else {
            rightToLeft = state.fallbackDirection == BidiDirection::rightToLeft;
        }
    }
    const bool swap = terminal_->bidiArrowKeySwap && rightToLeft;
    // This is an XOR: left with swap on sends right, and right with swap on sends left.
    const bool sendLeft = left != swap;
    // Application cursor mode selects the ESC O forms and normal mode the CSI forms.
    const char* sequence = terminal_->applicationCursor ? (sendLeft ? "\x1bOD" : "\x1bOC")
                                                        : (sendLeft ? "\x1b[D" : "\x1b[C");
    send(std::string_view(sequence));
}

// --- Scroll-back -----------------------------------------------------------------------------

void TerminalView::updateUserScrollingState(int row, const Buffer& buffer) {
    // maximum is the top row when scrolled fully down. For example, 1000 lines on 24 rows gives
    // 976; any row above that counts as the user scrolling back.
    const int maximum = std::max(0, buffer.lines().count() - buffer.rows());
    userScrolling_ = row < maximum;
    terminal_->userScrolling = userScrolling_;
}

void TerminalView::scrollTo(int row, bool notifyAccessibility) {
    Buffer& buffer = terminal_->buffer();
    const int maximum = std::max(0, buffer.lines().count() - buffer.rows());
    // Rows below 0 clamp to 0 and rows past the end clamp to maximum. The scrolling state is
    // updated even when the view does not move.
    const int target = row < 0 ? 0 : std::min(row, maximum);
    updateUserScrollingState(target, buffer);
    if (target == buffer.yDisp()) return;
    buffer.setYDisp(target);
    terminal_->updateRange(0, false);
    terminal_->updateRange(terminal_->rows(), false);
    updateDisplay(notifyAccessibility);
    // The delegate hears the new position only after the display has been updated to it.
    if (terminalDelegate_) terminalDelegate_->scrolled(*this, scrollPosition());
    updateScroller();
    setNeedsDisplay();
}

void TerminalView::scroll(double toPosition) {
    // A position from outside may be anything: not finite is ignored, the rest clamped first.
    if (!std::isfinite(toPosition)) return;
    Buffer& buffer = terminal_->buffer();
    const int maximum = std::max(0, buffer.lines().count() - buffer.rows());
    // The fraction is clamped, then scaled and truncated. For example, 0.5 with a maximum of 976
    // gives 488, and 1.7 gives 976.
    const int target = std::clamp(static_cast<int>(std::clamp(toPosition, 0.0, 1.0) * maximum), 0, maximum);
    if (target == buffer.yDisp()) {
        // An unchanged row still refreshes the scrolling state, because added lines may have moved
        // the maximum under it.
        updateUserScrollingState(buffer.yDisp(), buffer);
    } else {
        scrollTo(target, true);
    }
}

void TerminalView::scrollUp(int lines) { scrollTo(std::max(0, terminal_->buffer().yDisp() - lines), true); }

void TerminalView::scrollDown(int lines) {
    const Buffer& buffer = terminal_->buffer();
    // last is negative when the buffer has fewer lines than rows; the outer max then scrolls to 0.
    const int last = buffer.lines().count() - buffer.rows();
    scrollTo(std::max(0, std::min(buffer.yDisp() + lines, last)), true);
}

void TerminalView::pageUp() {
    // The alternate screen has no scroll-back of its own, so Page Up goes to the program as its
    // key sequence.
    if (terminal_->isCurrentBufferAlternate()) return send(std::string_view("\x1b[5~"));
    scrollUp(terminal_->rows());
}

void TerminalView::pageDown() {
    if (terminal_->isCurrentBufferAlternate()) return send(std::string_view("\x1b[6~"));
    scrollDown(terminal_->rows());
}

void TerminalView::changeScrollback(std::optional<int> lines) {
    // When lines is nullopt, the history size change gets nullopt, while the stored options record
    // 0.
    terminal_->normalBuffer().changeHistorySize(lines);
    TerminalOptions options = terminal_->options();
    options.scrollback = lines.value_or(0);
    terminal_->setOptions(std::move(options));
    // Every visible row is marked dirty, and the scroller and delegate are updated, because the
    // range of scroll positions has changed.
    for (int row = 0; row < terminal_->rows(); ++row) terminal_->updateRange(row, false);
    updateScroller();
    if (terminalDelegate_) terminalDelegate_->scrolled(*this, scrollPosition());
    queuePendingDisplay();
}

void TerminalView::clearScrollback() {
    // Clearing changes the line count under the view, so the same refresh follows as for a size
    // change.
    terminal_->normalBuffer().clearScrollback();
    for (int row = 0; row < terminal_->rows(); ++row) terminal_->updateRange(row, false);
    updateScroller();
    if (terminalDelegate_) terminalDelegate_->scrolled(*this, scrollPosition());
    queuePendingDisplay();
}

void TerminalView::scrollerActivated() {
    switch (scroller_.hitPart()) {
    case platform::ui::Scroller::Part::decrementPage:
        pageUp();
        // The knob is set back after paging, since on the alternate screen pageUp sends a key and
        // leaves the position where it was.
        scroller_.setDoubleValue(scrollPosition());
        break;
    // Dragging the knob maps its fraction to a row through scroll, which clamps it.
    case platform::ui::Scroller::Part::knob: scroll(scroller_.doubleValue()); break;
    case platform::ui::Scroller::Part::incrementPage:
        pageDown();
        scroller_.setDoubleValue(scrollPosition());
        break;
    case platform::ui::Scroller::Part::noPart: std::printf("Scroller .noPart clicked\n"); break;
    case platform::ui::Scroller::Part::decrementLine: std::printf("Scroller .decrementLine clicked\n"); break;
    case platform::ui::Scroller::Part::incrementLine: std::printf("Scroller .incrementLine clicked\n"); break;
    case platform::ui::Scroller::Part::knobSlot: std::printf("Scroller .knobSlot clicked\n"); break;
    }
}

}  // namespace vantel
