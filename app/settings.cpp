#include "app/settings.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/jsonparse.h"
#include "platform/paths.h"

namespace {

constexpr std::string_view noSettingsFolder = "no settings folder";

std::optional<std::string> libraryMember(const nlohmann::ordered_json &object) {
    std::string library;
    // Later members win, as they would when decoding into a record, and null leaves the
    // member as it was.
    for (const auto &[key, value] : object.items()) {
        if (!paths::equalFold(key, "libraryPath") || value.is_null()) {
            continue;
        }
        if (!value.is_string()) {
            return std::nullopt;
        }
        library = value.get<std::string>();
    }
    return library;
}

std::optional<std::string> decodeSettings(std::string_view content) {
    // The parser would skip a byte-order mark, which the file must not have.
    if (content.starts_with("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    const auto document = jsonparse::parse<nlohmann::ordered_json>(content);
    if (!document) {
        return std::nullopt;
    }
    if (document->is_null()) {
        return std::string();
    }
    if (!document->is_object()) {
        return std::nullopt;
    }
    return libraryMember(*document);
}

void appendEscaped(std::string &out, char c) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    const auto byte = static_cast<unsigned char>(c);
    out += "\\u00";
    out += hex[byte >> 4];
    out += hex[byte & 0xf];
}

// A JSON string with the standard escapes, and <, > and & as \u escapes so the file stays
// harmless wherever it is pasted.
std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '<':
        case '>':
        case '&':
            appendEscaped(out, c);
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                appendEscaped(out, c);
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string encodeSettings(std::string_view library) {
    return "{\n  \"libraryPath\": " + jsonString(library) + "\n}\n";
}

} // namespace

std::string settingsFile() {
    return roamingFile("settings.json");
}

std::string savedLibrary() {
    const std::string file = settingsFile();
    if (file.empty()) {
        return "";
    }
    auto content = fs::readFile(file);
    if (!content) {
        return "";
    }
    return decodeSettings(*content).value_or("");
}

std::expected<void, std::string> rememberLibrary(std::string_view library) {
    const std::string file = settingsFile();
    if (file.empty()) {
        return std::unexpected(std::string(noSettingsFolder));
    }
    if (auto made = fs::mkdirAll(paths::dir(file)); !made) {
        return std::unexpected(made.error().text());
    }
    // Written beside the file and renamed over it, so that a reader, or the next start after a
    // crash or a power cut, finds the old settings or the new ones, never an emptied file.
    if (auto written =
            fs::replaceFile(file, fs::writersTemporaryName(file), encodeSettings(library));
        !written) {
        return std::unexpected(written.error().text());
    }
    return {};
}
