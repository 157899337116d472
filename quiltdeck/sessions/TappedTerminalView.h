#pragma once

#include <cstdint>
#include <functional>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "vantel/view/LocalProcessTerminalView.h"

namespace quiltdeck {

// A tile's terminal view: the library's local-process view with a tap on its
// output, and without a scroller or progress bar of its own. The terminal
// always takes the bytes before the tap sees them.
class TappedTerminalView : public vantel::LocalProcessTerminalView {
public:
    explicit TappedTerminalView(const Rect& frame);
    TappedTerminalView(const Rect& frame, FontRef font, const vantel::TerminalOptions& options);

    std::function<void(std::span<const uint8_t>)> onBytes;
    // What the user's keys and pastes hand to the child, as they go (not the terminal's replies).
    std::function<void(std::span<const uint8_t>)> onInput;

    // While held, what the user types waits here, in order: an assistant still starting reads no
    // key yet, and what reaches it before its prompt reads keys lands in its box as text, a Return
    // as a new line. Released, it goes as it was typed: each key on its own, the next only once
    // the child has read the one before (text and a Return in one read are taken for a paste). An
    // interrupt drops what waited and goes at once, what follows it waits on; a paste, or more
    // than `heldInputLimit`, sends what waited first.
    void holdInput();
    void releaseInput();
    void dropHeldInput();
    bool holdsInput() const { return hold_ != Hold::none; }
    static constexpr size_t heldInputLimit = 1 << 20;
    // How often a release looks whether the child has read the last key, and how long it waits
    // for that at most.
    static constexpr auto releaseLook = std::chrono::milliseconds(5);
    static constexpr auto releaseWaitLimit = std::chrono::seconds(1);

    ~TappedTerminalView() override;
    void dataReceived(std::span<const uint8_t> slice) override;
    using LocalProcessTerminalView::send;
    void send(vantel::TerminalView& source, std::span<const uint8_t> data) override;
    void sendPasted(vantel::TerminalView& source, std::span<const uint8_t> data, uint64_t paste) override;
    void sendWhenRead(vantel::TerminalView& source, std::span<const uint8_t> data) override;
    void sendInsisting(vantel::TerminalView& source, std::span<const uint8_t> data) override;
    // A link the user clicked, taken by the link rules: opened, revealed in its folder, asked
    // about in a dialog over the tile's window, or refused ("tile: refused <scheme> link").
    void requestOpenLink(vantel::TerminalView& source, const std::string& link,
                         const std::map<std::string, std::string>& params) override;
    // Said in the application's log, once a time: "tile: link codes used up ...".
    void payloadCodesUsedUp(vantel::Terminal& source) override;
    void hideScroller();
    void hideProgressBar();

protected:
    void resizeSubviews(Size oldSize) override;

private:
    enum class Hold { none, holding, releasing };
    // Keeps what a key sent, a Return apart from the text before it.
    void keep(std::span<const uint8_t> data);
    void releaseStep();
    // Input that does not wait (a paste, an interrupt) comes: what waited goes first, whole, and
    // the hold ends, or it is dropped before an interrupt.
    void letGoOfHeldInput(std::span<const uint8_t> coming);
    Hold hold_ = Hold::none;
    std::deque<std::string> heldKeys_;
    size_t heldBytes_ = 0;
    std::shared_ptr<platform::runtime::WorkItem> releaseStep_;
    platform::runtime::TimePoint lastReleasedAt_{};
};

}  // namespace quiltdeck
