#include "ops/move/move_record.h"

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/jsonparse.h"
#include "platform/paths.h"

#include <array>
#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string_view>

namespace {

// The steps as the record spells them, in the order of moveStep.
constexpr std::array<std::string_view, 5> stepNames = {"started", "renamingLibrary", "staging",
                                                       "renamingStaging", "switched"};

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

} // namespace

std::string moveRecordFile() {
    const std::string appData = environment("AppData");
    if (appData.empty()) {
        return "";
    }
    return paths::join({appData, "Reelkeep Desktop", "move.json"});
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
                          {"staging", record.staging},
                          {"step", stepNames[static_cast<std::size_t>(record.step)]},
                          {"copy", record.copy}};
    return fs::replaceFile(file, fs::temporaryName(file, ".", ".writing"), encoded.dump(2) + "\n");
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
    const auto staging = member(*document, "staging");
    const auto step = member(*document, "step");
    const auto copy = member(*document, "copy");
    const auto known = step ? stepNamed(*step) : std::nullopt;
    if (!from || !to || !staging || !known || !copy || from->empty() || to->empty()) {
        return std::nullopt;
    }
    return moveRecord{*from, *to, *staging, *known, *copy};
}

void dropMoveRecord() {
    if (const std::string file = moveRecordFile(); !file.empty()) {
        (void)fs::remove(file);
        // What a write of the record the program never finished left.
        (void)fs::removeAll(fs::temporaryName(file, ".", ".writing"));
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

moveRecordHold::moveRecordHold() : mark_(CreateMutexW(nullptr, FALSE, holdName().c_str())) {}

bool moveRecordHold::held() {
    return static_cast<bool>(ownedHandle(OpenMutexW(SYNCHRONIZE, FALSE, holdName().c_str())));
}
