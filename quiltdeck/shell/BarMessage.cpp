/*
 * Posts bar messages and their withdrawals on the default notification centre, where whatever
 * shows them listens.
 */
#include "quiltdeck/shell/BarMessage.h"

#include <utility>

#include "platform/runtime/NotificationCenter.h"

namespace quiltdeck {

BarMessage::Text BarMessage::Message::text() const {
    // No wording gives an empty text; an empty whole falls back to the short form, so the tip
    // always has something whenever shown has.
    Text said = wording ? wording() : Text{};
    if (said.whole.empty()) said.whole = said.shown;
    return said;
}

void BarMessage::say(std::string topic, Wording wording, bool lasting) {
    platform::runtime::NotificationCenter::defaultCenter().post(std::string(didPost),
                                                                Message{std::move(topic), std::move(wording), lasting});
}

void BarMessage::sayUntilSeen(std::string topic, Wording wording) {
    platform::runtime::NotificationCenter::defaultCenter().post(std::string(didPost),
                                                                Message{std::move(topic), std::move(wording), true, true});
}

void BarMessage::say(std::string shown, std::string whole) {
    // Empty topic and not lasting; the wording hands back the same captured text in any language.
    say({}, [text = Text{std::move(shown), std::move(whole)}] { return text; });
}

void BarMessage::withdraw(std::string topic) {
    platform::runtime::NotificationCenter::defaultCenter().post(std::string(didWithdraw), std::move(topic));
}

}  // namespace quiltdeck
