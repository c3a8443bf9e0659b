#include "ops/move/move_record.h"

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/jsonparse.h"
#include "platform/paths.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// The steps as the record spells them, in the order of moveStep.
constexpr std::array<std::string_view, 6> stepNames = {
    "started", "renamingLibrary", "staging", "renamingStaging", "switched", "retiring"};

std::optional<moveStep> stepNamed(std::string_view name) {
    for (std::size_t i = 0; i < stepNames.size(); ++i) {
        if (stepNames[i] == name) {
            return static_cast<moveStep>(i);
        }
    }
    return std::nullopt;
}

std::optional<std::string> member(const json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

constexpr std::size_t tokenLength = 24;

// Only what moveToken makes: a token can never make a path reach out of the target's folder.
bool isToken(std::string_view token) {
    return token.size() == tokenLength &&
           token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

std::string moveToken() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    char token[tokenLength + 1];
    std::snprintf(token, sizeof token, "%08lx%016llx", GetCurrentProcessId(),
                  static_cast<unsigned long long>(now.QuadPart));
    return token;
}

std::string tokenName(std::string_view token) {
    std::string name = ".";
    name += token;
    name += ".moving";
    return name;
}

std::string stagingFolder(std::string_view target, std::string_view token) {
    return fs::temporaryName(target, ".", tokenName(token));
}

std::string tokenFile(std::string_view copy, std::string_view token) {
    return paths::join({copy, tokenName(token)});
}

std::string moveRecordFile() {
    return roamingFile("move.json");
}

sysResult<> writeMoveRecord(const moveRecord &record) {
    const std::string file = moveRecordFile();
    if (file.empty()) {
        return {};
    }
    if (auto made = fs::mkdirAll(paths::dir(file)); !made) {
        return made;
    }
    const json encoded = {{"from", record.from},
                          {"to", record.to},
                          {"step", stepNames[static_cast<std::size_t>(record.step)]},
                          {"token", record.token}};
    return fs::replaceFile(file, fs::writersTemporaryName(file), encoded.dump(2) + "\n");
}

std::optional<moveRecord> readMoveRecord() {
    const std::string file = moveRecordFile();
    if (file.empty()) {
        return std::nullopt;
    }
    const auto content = fs::readFile(file);
    if (!content) {
        return std::nullopt;
    }
    const auto document = jsonparse::parse<json>(*content);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    const auto from = member(*document, "from");
    const auto to = member(*document, "to");
    const auto step = member(*document, "step");
    const auto token = member(*document, "token");
    const auto known = step ? stepNamed(*step) : std::nullopt;
    if (!from || !to || !known || !token || from->empty() || to->empty() || !isToken(*token)) {
        return std::nullopt;
    }
    return moveRecord{*from, *to, *known, *token};
}

void dropMoveRecord() {
    if (const std::string file = moveRecordFile(); !file.empty()) {
        (void)fs::remove(file);
        // What a write of the record the program never finished left: only the one move that
        // holds the record, or a start while none does, drops it, so no write of it is under way.
        std::string left = ".";
        left += paths::base(file);
        left += '.';
        for (const fs::folderEntry &entry :
             fs::readDir(paths::dir(file)).value_or(std::vector<fs::folderEntry>{})) {
            if (entry.name.starts_with(left) && entry.name.ends_with(".writing")) {
                (void)fs::removeAll(paths::join({paths::dir(file), entry.name}));
            }
        }
    }
}

namespace {

// Named by the record's file, whose path a kernel object's name cannot hold: moves that keep
// their records apart (another user, another settings folder) never hold each other's.
std::wstring holdName() {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : paths::clean(moveRecordFile())) {
        const auto lower = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash = (hash ^ lower) * 0x100000001b3;
    }
    wchar_t name[64];
    std::swprintf(name, std::size(name), L"Local\\Reelkeep-move-record-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

} // namespace

std::optional<moveRecordHold> moveRecordHold::take() {
    ownedHandle mark(CreateMutexW(nullptr, FALSE, holdName().c_str()));
    if (!mark || GetLastError() == ERROR_ALREADY_EXISTS) {
        return std::nullopt;
    }
    return moveRecordHold(std::move(mark));
}

bool moveRecordHold::held() {
    return static_cast<bool>(ownedHandle(OpenMutexW(SYNCHRONIZE, FALSE, holdName().c_str())));
}
