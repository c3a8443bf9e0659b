#include "entry/test_file_systems.h"

#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/volumes.h"

#include <string>
#include <utility>
#include <vector>

void nameTestFileSystems() {
    const std::string list = environment("REELKEEP_TEST_FILE_SYSTEMS");
    if (list.empty()) {
        return;
    }
    // Each drive ("Y:") with the name of its file system.
    std::vector<std::pair<std::string, std::string>> named;
    for (const std::string &entry : paths::splitList(list)) {
        if (const std::size_t equals = entry.find('='); equals != std::string::npos) {
            named.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }
    volumes::nameFileSystems([named](std::string_view root) -> std::optional<std::string> {
        for (const auto &[drive, fileSystem] : named) {
            if (paths::equalFold(drive, paths::volumeName(root))) {
                return fileSystem;
            }
        }
        return std::nullopt;
    });
}
