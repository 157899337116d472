/*
 * Makes random version 4 UUIDs as text: sixteen random bytes with the version and variant bits
 * forced, printed upper-case in 8-4-4-4-12 groups, and a lower-case form that folds that same
 * string.
 */
#include "quiltdeck/sessions/Uuid.h"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>

namespace quiltdeck {

std::string newUuid() {
    std::array<uint8_t, 16> bytes{};
    // A short or failed read refills every byte from std::random_device, one call per byte.
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<uint8_t>(device());
    }
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    // Thirty-six characters and the terminating nul.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string newLowercaseUuid() {
    std::string text = newUuid();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace quiltdeck
