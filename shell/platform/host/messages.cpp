#include "shell/platform/host/messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when the bytes there are
// no well-formed sequence (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate, a code point beyond U+10FFFF).
size_t utf8Sequence(std::string_view text, size_t i, uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    if (codePoint < least || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

// Characters a terminal would not show as themselves, or that move or break the line.
bool hidden(uint32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9F) ||      // C1 controls: 0x9B starts a CSI
           (codePoint >= 0x200B && codePoint <= 0x200F) ||  // zero widths, direction marks
           (codePoint >= 0x2028 && codePoint <= 0x202E) ||  // line breaks, embeddings
           (codePoint >= 0x2060 && codePoint <= 0x2069) ||  // joiners, isolates
           codePoint == 0xFEFF ||                           // the byte-order mark
           (codePoint >= 0xFFF9 && codePoint <= 0xFFFB);
}

}  // namespace

std::string shownText(std::string_view text, size_t maxCharacters) {
    std::string out;
    out.reserve(std::min(text.size(), maxCharacters) + 8);
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++characters) {
        if (characters == maxCharacters) {
            out += ELLIPSIS;
            break;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        char escape[16];
        if (byte >= 0x20 && byte < 0x7F) {
            out += text[i++];
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = byte < 0x80 ? 0 : utf8Sequence(text, i, codePoint);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
            ++i;
        } else if (hidden(codePoint)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint));
            out += escape;
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string shownPath(const std::filesystem::path& path) {
    return shownText(path.native(), PATH_CHARACTERS);
}

std::string oneLine(std::string_view message) {
    return shownText(message, MESSAGE_CHARACTERS);
}
