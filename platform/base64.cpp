#include "platform/base64.h"

#include <array>

namespace base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int invalid = -1;

constexpr std::array<int, 256> makeValues() {
    std::array<int, 256> values{};
    values.fill(invalid);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = i;
    }
    return values;
}
constexpr std::array<int, 256> values = makeValues();

} // namespace

std::size_t encodedLength(std::size_t bytes) {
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

std::optional<std::string> decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    int quad[4];
    int have = 0;
    int padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (padding > 0 && c != '=') {
            return std::nullopt; // nothing may follow the padding
        }
        if (c == '=') {
            // Padding may only fill the third and fourth places of a group.
            if (have + padding < 2) {
                return std::nullopt;
            }
            ++padding;
            if (have + padding > 4) {
                return std::nullopt;
            }
            continue;
        }
        const int v = values[static_cast<unsigned char>(c)];
        if (v == invalid) {
            return std::nullopt;
        }
        quad[have++] = v;
        if (have == 4) {
            const unsigned bits = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
            out.push_back(static_cast<char>(bits >> 16));
            out.push_back(static_cast<char>(bits >> 8));
            out.push_back(static_cast<char>(bits));
            have = 0;
        }
    }
    if (padding > 0) {
        if (have + padding != 4) {
            return std::nullopt;
        }
        const unsigned bits = (quad[0] << 18) | (quad[1] << 12) | (have == 3 ? quad[2] << 6 : 0);
        out.push_back(static_cast<char>(bits >> 16));
        if (have == 3) {
            out.push_back(static_cast<char>(bits >> 8));
        }
    } else if (have != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace base64
