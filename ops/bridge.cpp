#include "ops/bridge.h"

#include "ops/file_ops.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <array>
#include <utility>

std::string fail(std::string_view name, std::string_view message,
                 std::initializer_list<std::string_view> args) {
    std::string error(name);
    error += ": ";
    error += text::format(message, args);
    return error;
}

std::string field(const Request &request, std::string_view name) {
    const auto it = request.find(std::string(name));
    if (it == request.end() || !it->second.is_string()) {
        return {};
    }
    return it->second.get<std::string>();
}

bool flag(const Request &request, std::string_view name) {
    const auto it = request.find(std::string(name));
    return it != request.end() && it->second.is_boolean() && it->second.get<bool>();
}

std::string kind(std::string_view path) {
    const auto status = fs::stat(path);
    if (!status) {
        return {};
    }
    return status->dir ? "directory" : "file";
}

std::string FileURL(std::string_view path) {
    std::string slashed(path);
    for (char &c : slashed) {
        if (c == '\\') {
            c = '/';
        }
    }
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

std::string Bridge::edition() const {
    return Edition.empty() ? "pocket" : Edition;
}

namespace {

// What Windows makes of a path when it opens it: trailing dots and spaces dropped from the
// last element, device names such as CON or COM1 turned into devices. Empty when Windows
// refuses the path.
std::wstring normalised(std::string_view path) {
    const std::wstring wide = text::widen(path);
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        return {};
    }
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) {
        return {};
    }
    full.resize(n);
    return full;
}

Answer root(const Bridge &bridge) {
    json answer = json::object();
    answer["name"] = paths::base(bridge.Root);
    answer["url"] = FileURL(bridge.Root) + "/";
    answer["edition"] = bridge.edition();
    answer["path"] = bridge.Root;
    answer["chooseLibrary"] = bridge.edition() == "studio" && bool(bridge.OnLibrary);
    return answer;
}

} // namespace

std::expected<std::string, std::string> Bridge::resolve(std::string_view pagePath) const {
    if (pagePath.find('\0') != std::string_view::npos) {
        return std::unexpected(fail("SecurityError", "bad path"));
    }
    std::string relative(pagePath);
    for (char &c : relative) {
        if (c == '/') {
            c = '\\';
        }
    }
    const std::string outside = fail("SecurityError", "outside the Reelkeep folder");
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
    const std::wstring opened = normalised(candidate);
    const std::wstring library = normalised(Root);
    if (opened.empty() || library.empty() ||
        !paths::within(text::narrow(library), text::narrow(opened))) {
        return std::unexpected(outside);
    }
    return candidate;
}

Answer Bridge::Handle(const Request &request) {
    using Op = Answer (*)(const Bridge &, const Request &);
    static constexpr std::array<std::pair<std::string_view, Op>, 9> fileOps{{
        {"dir", fileops::dir},
        {"file", fileops::file},
        {"list", fileops::list},
        {"read", fileops::read},
        {"write", fileops::write},
        {"stat", fileops::stat},
        {"copy", fileops::copy},
        {"move", fileops::move},
        {"remove", fileops::remove},
    }};
    const std::string op = field(request, "op");
    if (op == "root") {
        return root(*this);
    }
    for (const auto &[name, run] : fileOps) {
        if (op == name) {
            return run(*this, request);
        }
    }
    if (Handled answer = studioOp(op, request)) {
        return std::move(*answer);
    }
    if (Handled answer = toolOp(op, request)) {
        return std::move(*answer);
    }
    return std::unexpected(fail("Error", "unknown operation %s", {op}));
}
