#include "ops/library.h"

#include "ops/page_errors.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace {

bool isFolder(std::string_view path) {
    const auto status = fs::stat(path);
    return status && status->dir;
}

std::string executableName(std::string_view name) {
    return std::string(name) + ".exe";
}

} // namespace

sysResult<> makeFolderIn(std::string_view root, std::string_view path) {
    if (paths::samePath(root, path)) {
        if (isFolder(root)) {
            return {};
        }
        return std::unexpected(
            systemError::own(std::string(pageErrors::libraryGone.message), ERROR_PATH_NOT_FOUND));
    }
    auto made = fs::mkdir(path);
    const std::string parent = paths::dir(path);
    if (!made && made.error().code == ERROR_PATH_NOT_FOUND && !paths::samePath(parent, path)) {
        if (auto parentMade = makeFolderIn(root, parent); !parentMade) {
            return parentMade;
        }
        made = fs::mkdir(path);
    }
    // Another add may have made it meanwhile.
    if (!made && isFolder(path)) {
        return {};
    }
    return made;
}

std::string FileURL(std::string_view path) {
    std::string slashed = paths::withSlashes(path);
    if (slashed.empty() || slashed.front() != '/') {
        slashed.insert(slashed.begin(), '/');
    }
    constexpr std::string_view kept = "-_.~$&+,/:;=@";
    constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : slashed) {
        const auto b = static_cast<unsigned char>(c);
        const bool alnum =
            (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        if (alnum || kept.find(c) != std::string_view::npos) {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(hex[b >> 4]);
            url.push_back(hex[b & 15]);
        }
    }
    return url;
}

std::string toolPath(std::string_view root, std::string_view name) {
    return paths::join({root, "tools", "bin", executableName(name)});
}

std::string_view editionName(edition kind) {
    return kind == edition::studio ? "studio" : "pocket";
}

bool libraryContext::switchable() const {
    return Edition == edition::studio && bool(OnLibrary);
}

bool libraryContext::present() const {
    return isFolder(Root);
}

std::expected<std::string, std::string> libraryContext::resolve(std::string_view pagePath) const {
    if (pagePath.find('\0') != std::string_view::npos) {
        return pageErrors::badPath();
    }
    const std::string relative = paths::withBackslashes(pagePath);
    const std::string outside = pageErrors::outsideLibrary.text();
    const auto rest = paths::below(Root, paths::join({Root, relative}));
    if (!rest) {
        return std::unexpected(outside);
    }
    // A path that climbs out and back in may spell the library's name in other letter case;
    // where folders are case-sensitive that names a sibling, so the library's own spelling
    // stands for every element the two share.
    const std::string candidate = paths::join({Root, *rest});
    // The lexical check is not the last word: Windows normalises the path again when it is
    // opened, so ".. " becomes ".." and "con.txt" a device. That form must be inside too.
    if (!paths::withinAsOpened(Root, candidate)) {
        return std::unexpected(outside);
    }
    return candidate;
}

std::string libraryContext::tool(std::string_view name) const {
    if (std::string own = toolPath(Root, name); fs::exists(own)) {
        return own;
    }
    if (!ToolsDir.empty()) {
        if (std::string installed = paths::join({ToolsDir, executableName(name)});
            fs::exists(installed)) {
            return installed;
        }
    }
    return {};
}
