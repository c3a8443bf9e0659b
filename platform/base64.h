// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base64 {

std::size_t encodedLength(std::size_t bytes);

// Encodes bytes into out, which must hold encodedLength(bytes.size()) characters. bytes may
// also lie at the very end of out itself: each group of three is read before its four
// characters are written, and the text never overtakes the bytes still to be read.
void encodeInto(std::string_view bytes, char *out);

std::string encode(std::string_view bytes);

// The count of bytes text decodes to, when it is padded standard Base64; carriage returns and
// line feeds anywhere are ignored. Any other fault (a character outside the alphabet, missing
// or misplaced padding, a length that does not fit) gives nothing.
std::optional<std::size_t> decodedLength(std::string_view text);

// Decodes a text that decodedLength accepts a piece at a time, so that large content goes where
// it belongs without ever being held whole beside its text.
class pieces {
public:
    explicit pieces(std::string_view text) : text_(text) {}

    // Fills out with the next bytes, at most out.size(), which must be at least 3; the count
    // written, 0 once the text is used up.
    std::size_t next(std::span<char> out);

private:
    std::string_view text_;
};

} // namespace base64
