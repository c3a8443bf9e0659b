/*
 * Converts bytes to Base64 text and back through two constant tables, the second built from the
 * first at compile time. Encoding sizes its output with encodedLength and fills it with
 * encodeInto. Decoding takes two passes: decodedLength checks the whole text, then pieces::next
 * relies on that check, reports no faults itself and shortens text_ on each call so that the next
 * one resumes there.
 */
#include "platform/base64.h"

#include <algorithm>
#include <array>

namespace base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// What a character of the text stands for: its value in the alphabet, or one of these.
constexpr int invalid = -1;
constexpr int lineBreak = -2; // ignored wherever it stands
constexpr int padding = -3;

constexpr std::array<int, 256> makeValues() {
    std::array<int, 256> values{};
    values.fill(invalid);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = i;
    }
    values['\r'] = values['\n'] = lineBreak;
    values['='] = padding;
    return values;
}
constexpr std::array<int, 256> values = makeValues();

int valueOf(char c) {
    // The cast keeps characters above 127 from becoming negative indexes where char is signed.
    return values[static_cast<unsigned char>(c)];
}

} // namespace

std::size_t encodedLength(std::size_t bytes) {
    // Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
    return (bytes + 2) / 3 * 4;
}

void encodeInto(std::string_view bytes, char *out) {
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t whole = bytes.size() / 3 * 3;
    std::size_t i = 0;
    for (; i < whole; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - whole;
    if (left > 0) {
        // Missing bytes count as zero bits and their places become padding: the single byte "A"
        // gives "QQ==".
        const unsigned v = (in[i] << 16) | (left == 2 ? in[i + 1] << 8 : 0);
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = left == 2 ? alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
}

std::string encode(std::string_view bytes) {
    std::string out(encodedLength(bytes.size()), '\0');
    encodeInto(bytes, out.data());
    return out;
}

std::optional<std::size_t> decodedLength(std::string_view text) {
    std::size_t data = 0;
    std::size_t padded = 0;
    for (const char c : text) {
        const int v = valueOf(c);
        if (v >= 0) {
            if (padded > 0) {
                return std::nullopt; // nothing may follow the padding
            }
            ++data;
        } else if (v == padding) {
            ++padded;
        } else if (v == invalid) {
            return std::nullopt;
        }
    }
    // Padding may only fill the third and fourth places of the last group.
    const std::size_t last = data % 4;
    // "QUI=" has last 3 and padded 1, which make 4, so it passes and gives 2 bytes; "QQ=" makes
    // only 3 and is refused. A last of 1 is always refused, since six bits cannot fill a byte.
    if (padded == 0 ? last != 0 : last < 2 || last + padded != 4) {
        return std::nullopt;
    }
    return data / 4 * 3 + (last == 0 ? 0 : last - 1);
}

std::size_t pieces::next(std::span<char> out) {
    const char *in = text_.data();
    const std::size_t length = text_.size();
    std::size_t i = 0;
    char *to = out.data();
    // Rounded down to a multiple of three, so a whole group always fits: with 8 bytes of space, 6
    // are used.
    char *const room = to + out.size() / 3 * 3;
    while (to < room) {
        int quad[4] = {};
        int have = 0;
        if (i + 4 <= length) {
            for (; have < 4; ++have) {
                quad[have] = valueOf(in[i + have]);
            }
            // The marks are negative and keep the sign bit through the OR, so one test covers all
            // four characters.
            if ((quad[0] | quad[1] | quad[2] | quad[3]) >= 0) {
                i += 4;
            } else {
                have = 0; // a line break or the padding among them: the careful way
            }
        }
        if (have == 0) {
            for (; i < length && have < 4; ++i) {
                const int v = valueOf(in[i]);
                if (v == padding) {
                    break;
                }
                if (v >= 0) {
                    quad[have++] = v;
                }
            }
        }
        // The quick try may have left marks in quad, so the third and fourth places count only
        // when filled again.
        const unsigned bits = (quad[0] << 18) | (quad[1] << 12) | (have > 2 ? quad[2] << 6 : 0) |
                              (have > 3 ? quad[3] : 0);
        // The last group, which padding or the end cut short, gives one byte fewer than it
        // has characters.
        const int bytes = have == 4 ? 3 : std::max(have - 1, 0);
        for (int b = 0; b < bytes; ++b) {
            *to++ = static_cast<char>(bits >> (16 - 8 * b));
        }
        if (have < 4) {
            // Skips the padding and any line breaks after it, so the next call finds no text and
            // returns 0.
            i = length;
            break;
        }
    }
    text_.remove_prefix(i);
    return static_cast<std::size_t>(to - out.data());
}

} // namespace base64
