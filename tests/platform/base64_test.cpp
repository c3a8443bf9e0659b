#include "platform/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// text decoded a piece of at most piece bytes at a time, when it is valid; the length it was
// promised must be the length it gets.
std::optional<std::string> decode(std::string_view text, std::size_t piece = 64 << 10) {
    const auto length = base64::decodedLength(text);
    if (!length) {
        return std::nullopt;
    }
    base64::pieces pieces(text);
    std::string out;
    std::string buffer(piece, '\0');
    while (const std::size_t n = pieces.next(buffer)) {
        out.append(buffer, 0, n);
    }
    EXPECT_EQ(out.size(), *length) << text;
    return out;
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        const std::string bytes = all.substr(0, n);
        const std::string encoded = base64::encode(bytes);
        EXPECT_EQ(encoded.size(), base64::encodedLength(n));
        EXPECT_EQ(decode(encoded), bytes) << n;
    }
}

// A large file is read into the tail of its own answer and encoded there.
TEST(Base64, EncodesInPlaceFromTheEndOfItsOwnOutput) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(255 - i));
    }
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 254u, 255u, 256u}) {
        const std::string bytes = all.substr(0, n);
        std::string buffer(base64::encodedLength(n), '\0');
        const std::size_t start = buffer.size() - n;
        buffer.replace(start, n, bytes);
        base64::encodeInto(std::string_view(buffer).substr(start), buffer.data());
        EXPECT_EQ(buffer, base64::encode(bytes)) << n;
    }
}

TEST(Base64, KnownTexts) {
    EXPECT_EQ(base64::encode("Hello"), "SGVsbG8=");
    EXPECT_EQ(base64::encode("He"), "SGU=");
    EXPECT_EQ(decode("SGVs\r\nbG8=\n"), "Hello");
    EXPECT_EQ(decode(""), "");
}

// Pieces end anywhere in the text: inside a group, between line breaks, before the padding.
TEST(Base64, DecodesInPiecesOfAnySize) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes.push_back(static_cast<char>(i * 37));
    }
    for (std::size_t n : {98u, 99u, 100u}) {
        std::string text = base64::encode(std::string_view(bytes).substr(0, n));
        for (std::size_t at : {1u, 6u, 7u, 50u, 51u}) {
            text.insert(text.size() - at, at % 2 ? "\r\n" : "\n");
        }
        for (std::size_t piece : {3u, 4u, 5u, 6u, 7u, 64u}) {
            EXPECT_EQ(decode(text, piece), bytes.substr(0, n)) << n << " in " << piece;
        }
    }
}

TEST(Base64, Faults) {
    for (const char *bad : {"SGVsbG8", "SGVsbG$=", "SGVsbG8==", "S===", "SG=VsbG8",
                            "SGU=SGU=", "SGVsbG8=A", "SGVs bG8="}) {
        EXPECT_FALSE(decode(bad)) << bad;
    }
}

} // namespace
