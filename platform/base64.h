// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base64 {

std::size_t encodedLength(std::size_t bytes);

// Encodes bytes into out, which must hold encodedLength(bytes.size()) characters. bytes may
// also lie at the very end of out itself: each group of three is read before its four
// characters are written, and the text never overtakes the bytes still to be read.
void encodeInto(std::string_view bytes, char *out);

std::string encode(std::string_view bytes);

// Decodes padded standard Base64; carriage returns and line feeds anywhere are ignored.
// Any other fault (a character outside the alphabet, missing or misplaced padding, a length
// that does not fit) gives nothing.
std::optional<std::string> decode(std::string_view text);

} // namespace base64
