#include "platform/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        const std::string bytes = all.substr(0, n);
        const std::string encoded = base64::encode(bytes);
        EXPECT_EQ(encoded.size(), base64::encodedLength(n));
        EXPECT_EQ(base64::decode(encoded), bytes) << n;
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
    EXPECT_EQ(base64::decode("SGVs\r\nbG8=\n"), "Hello");
    EXPECT_EQ(base64::decode(""), "");
}

TEST(Base64, Faults) {
    for (const char *bad : {"SGVsbG8", "SGVsbG$=", "SGVsbG8==", "S===", "SG=VsbG8",
                            "SGU=SGU=", "SGVsbG8=A", "SGVs bG8="}) {
        EXPECT_FALSE(base64::decode(bad)) << bad;
    }
}

} // namespace
