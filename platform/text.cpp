/*
 * Converts text between UTF-8 and UTF-16 one character at a time, and fills message templates.
 * widen steps through its input with decode, which returns a value and the bytes it used, and
 * passes each value to appendUtf16; narrow joins surrogate pairs itself and passes the result to
 * appendUtf8. Malformed input never stops a conversion: it becomes U+FFFD and the walk goes on. No
 * state is kept between calls.
 */
#include "platform/text.h"

namespace text {
namespace {

constexpr char32_t replacement = 0xFFFD;

// length is at least 1 even for a bad byte; widen's loop relies on that to move forward.
struct rune {
    char32_t value;
    std::size_t length;
};

// Decodes one character at s[i]; an invalid, overlong, surrogate or truncated sequence
// yields U+FFFD for its first byte only.
rune decode(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        return {b0, 1};
    }
    std::size_t need;
    char32_t min;
    char32_t value;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1, min = 0x80, value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2, min = 0x800, value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3, min = 0x10000, value = b0 & 0x07;
    } else {
        return {replacement, 1};
    }
    // i + need is the index of the last continuation byte, so being equal to the size already
    // means truncated. E2 82 alone has need 2 and size 2: E2 is replaced, then 82, which fits no
    // lead pattern, is replaced too.
    if (i + need >= s.size()) {
        return {replacement, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return {replacement, 1};
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    // min catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {replacement, 1};
    }
    return {value, need + 1};
}

void appendUtf16(std::wstring &out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<wchar_t>(c));
    } else {
        // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
        // DE00.
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    }
}

void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::wstring widen(std::string_view s) {
    std::wstring out;
    // Enough without regrowth: no sequence yields more UTF-16 units than it has bytes, four bytes
    // giving two.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const rune r = decode(s, i);
        appendUtf16(out, r.value);
        i += r.length;
    }
    return out;
}

std::optional<std::wstring> widenNoNul(std::string_view s) {
    // A call reading up to the first NUL would otherwise act on a shortened text.
    if (s.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return widen(s);
}

std::string narrow(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t u = static_cast<char16_t>(s[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size()) {
            const char32_t low = static_cast<char16_t>(s[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // An unpaired high surrogate uses up only itself; the unit after it is examined afresh in
        // the next round.
        appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? replacement : u);
    }
    return out;
}

std::vector<wchar_t> utf16z(std::string_view s) {
    const std::wstring wide = widen(s);
    std::vector<wchar_t> out;
    out.reserve(s.size() + 1);
    out.assign(wide.begin(), wide.end());
    // A list whose entries each end in NUL thus gets its closing second NUL: "a\0b\0" ends in two.
    out.push_back(L'\0');
    return out;
}

std::string format(std::string_view message, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < message.size(); ++i) {
        // Once the arguments run out, a further "%s" is copied as it stands: "%s of %s" with only
        // "3" gives "3 of %s". Surplus arguments are ignored, and inserted text is not scanned
        // again.
        if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's' &&
            next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out.push_back(message[i]);
        }
    }
    return out;
}

} // namespace text
