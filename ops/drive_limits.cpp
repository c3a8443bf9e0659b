#include "ops/drive_limits.h"

#include "ops/page_errors.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/volumes.h"

namespace {

// FAT keeps a file's size in 32 bits.
constexpr std::int64_t fatLimit = std::int64_t{1} << 32;

// "FAT", "FAT12", "FAT16" and "FAT32"; exFAT has no such limit.
bool isFAT(std::string_view fileSystem) {
    return fileSystem.size() >= 3 && paths::equalFold(fileSystem.substr(0, 3), "FAT");
}

} // namespace

std::string unstorable::message(std::string_view name) const {
    return text::format(pageErrors::tooLargeForDrive.message, {name, drive, fileSystem});
}

std::optional<unstorable> unstorableIn(std::string_view folder, std::int64_t size) {
    if (size < fatLimit) {
        return std::nullopt;
    }
    std::string fileSystem = volumes::fileSystemName(folder);
    if (!isFAT(fileSystem)) {
        return std::nullopt;
    }
    return unstorable{volumes::driveOf(folder), std::move(fileSystem)};
}
