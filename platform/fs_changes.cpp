#include "platform/fs.h"

// The one place every change to the file system passes before it is made, and where what
// becomes of the data written is told.
namespace fs {

namespace {

changeWatcher &watcher() {
    static changeWatcher installed;
    return installed;
}

dataWatcher &dataWatchers() {
    static dataWatcher installed;
    return installed;
}

} // namespace

void watchChanges(changeWatcher installed) {
    watcher() = std::move(installed);
}

void aboutToChange() {
    if (const changeWatcher &installed = watcher()) {
        installed();
    }
}

void watchData(dataWatcher installed) {
    dataWatchers() = std::move(installed);
}

const dataWatcher &dataWatched() {
    return dataWatchers();
}

} // namespace fs
