#include "platform/fs.h"

// The one place every change to the file system passes before it is made.
namespace fs {

namespace {

changeWatcher &watcher() {
    static changeWatcher installed;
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

} // namespace fs
