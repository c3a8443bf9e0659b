/*
 * Picks the edition by probing for the page: app\index.html beside the executable settles on
 * pocket, with that folder as the library. Otherwise the page must lie under resources\app, and
 * its files are synced into the chosen library before a studio layout is returned.
 */
#include "app/install.h"

#include "app/page_sync.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace {

constexpr std::string_view noPageMessage =
    "Couldn't find app\\index.html next to Reelkeep.exe. Keep Reelkeep.exe inside the Reelkeep "
    "folder on the drive.";

} // namespace

std::string libraryFor(std::string_view profile, std::string_view home, std::string_view saved) {
    if (!home.empty()) {
        return std::string(home);
    }
    if (!saved.empty()) {
        return std::string(saved);
    }
    // With nothing set, profile C:\Users\me gives C:\Users\me\Videos\Reelkeep.
    return paths::join({profile, "Videos", "Reelkeep"});
}

std::expected<install, std::string> locate(std::string_view exeDir, std::string_view profile,
                                           std::string_view home, std::string_view saved) {
    if (fs::exists(paths::join({exeDir, "app", "index.html"}))) {
        return install{std::string(exeDir), edition::pocket, "", ""};
    }
    std::string inside = paths::join({exeDir, "resources", "app"});
    // Checked before a library is chosen, so an incomplete installation fails without creating
    // folders there.
    if (!fs::exists(paths::join({inside, "index.html"}))) {
        return std::unexpected(std::string(noPageMessage));
    }
    std::string library = libraryFor(profile, home, saved);
    if (auto synced = installPage(inside, library); !synced) {
        return std::unexpected(synced.error());
    }
    return install{std::move(library), edition::studio, paths::join({exeDir, "resources", "bin"}),
                   std::move(inside)};
}
