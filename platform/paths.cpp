/*
 * Takes Windows paths apart and compares them, mainly as text: a path is split into its volume
 * (drive letter or network share) and the elements after it, and clean, dir and below build on
 * that split. samePath and below clean both sides before comparing without regard to case. Only
 * opened asks Windows how it resolves a path, and withinAsOpened uses that to confirm what the
 * text alone says.
 */
#include "platform/paths.h"

#include "platform/text.h"

#include <algorithm>
#include <vector>
#include <windows.h>

namespace paths {
namespace {

// Empty elements from doubled or trailing separators are dropped. The views point into rest's
// storage, so that must outlive them.
std::vector<std::string_view> elements(std::string_view rest) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSeparator(rest[i])) {
            ++i;
        }
        std::size_t j = i;
        while (j < rest.size() && !isSeparator(rest[j])) {
            ++j;
        }
        if (j > i) {
            out.push_back(rest.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

} // namespace

std::string withBackslashes(std::string_view p) {
    std::string out(p);
    std::ranges::replace(out, '/', '\\');
    return out;
}

std::wstring withBackslashes(std::wstring_view p) {
    std::wstring out(p);
    std::ranges::replace(out, L'/', L'\\');
    return out;
}

std::string withSlashes(std::string_view p) {
    std::string out(p);
    std::ranges::replace(out, '\\', '/');
    return out;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

std::size_t volumeNameLength(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':') {
        const char c = p[0];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return 2;
        }
    }
    // \\server\share: two separators, a server name, one separator, a share name.
    const std::size_t n = p.size();
    // For \\srv\share\x the result is 11, the separator after the share excluded. A dot in third
    // place, as in \\.\, marks a device path, which has no volume here.
    if (n >= 5 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]) && p[2] != '.') {
        // Stopping before the last character leaves p[i] readable after the step past the
        // separator.
        for (std::size_t i = 3; i < n - 1; ++i) {
            if (!isSeparator(p[i])) {
                continue;
            }
            ++i;
            if (isSeparator(p[i]) || p[i] == '.') {
                return 0;
            }
            while (i < n && !isSeparator(p[i])) {
                ++i;
            }
            return i;
        }
    }
    return 0;
}

std::string_view volumeName(std::string_view p) {
    return p.substr(0, volumeNameLength(p));
}

std::string clean(std::string_view p) {
    const std::size_t volumeLength = volumeNameLength(p);
    const std::string volume = withBackslashes(p.substr(0, volumeLength));
    const std::string_view rest = p.substr(volumeLength);
    if (rest.empty()) {
        // A network share's name alone stands for its root; a drive letter alone does not.
        return volumeLength > 2 ? volume : volume + ".";
    }
    const bool rooted = isSeparator(rest[0]);
    std::vector<std::string_view> kept;
    for (std::string_view e : elements(rest)) {
        if (e == ".") {
            continue;
        }
        if (e == "..") {
            // A .. takes back the element before it unless that is itself a kept ..; at a root it
            // is dropped, so C:\..\x becomes C:\x while ..\..\x stays whole.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!rooted) {
                kept.push_back(e);
            }
            continue;
        }
        kept.push_back(e);
    }
    std::string out = volume;
    if (rooted) {
        out += '\\';
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            out += '\\';
        }
        out += kept[i];
    }
    if (out.size() == volume.size()) {
        out += '.';
    }
    return out;
}

std::string join(std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts) {
        // Empty parts add no separator, and when all are empty the result is empty too, not the
        // dot clean would give.
        if (part.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '\\';
        }
        joined += part;
    }
    return joined.empty() ? std::string() : clean(joined);
}

std::string base(std::string_view p) {
    if (p.empty()) {
        return ".";
    }
    while (!p.empty() && isSeparator(p.back())) {
        p.remove_suffix(1);
    }
    p.remove_prefix(volumeNameLength(p));
    const std::size_t cut = p.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        p.remove_prefix(cut + 1);
    }
    return p.empty() ? std::string("\\") : std::string(p);
}

std::string dir(std::string_view p) {
    const std::size_t volumeLength = volumeNameLength(p);
    std::size_t i = p.size();
    // Stops just behind the last separator: for C:\a\b the folder part is \a\, which clean makes
    // \a. A root gives itself, which tells a caller climbing upwards, such as fs::mkdirAll, where
    // to stop.
    while (i > volumeLength && !isSeparator(p[i - 1])) {
        --i;
    }
    const std::string folder = clean(p.substr(volumeLength, i - volumeLength));
    const std::string volume = withBackslashes(p.substr(0, volumeLength));
    if (folder == "." && volumeLength > 2) {
        return volume;
    }
    return volume + folder;
}

std::string ext(std::string_view p) {
    for (std::size_t i = p.size(); i > 0; --i) {
        const char c = p[i - 1];
        if (isSeparator(c)) {
            break;
        }
        if (c == '.') {
            return std::string(p.substr(i - 1));
        }
    }
    return {};
}

bool isAbs(std::string_view p) {
    if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1])) {
        return true;
    }
    const std::size_t volumeLength = volumeNameLength(p);
    // C:x depends on the drive's current folder and \x on the current drive, so neither is
    // absolute.
    return volumeLength > 0 && p.size() > volumeLength && isSeparator(p[volumeLength]);
}

bool equalFold(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    const std::wstring wa = text::widen(a);
    const std::wstring wb = text::widen(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

bool samePath(std::string_view a, std::string_view b) {
    return equalFold(clean(a), clean(b));
}

// Gives what is left of candidate under folder, in candidate's spelling: C:\Lib and c:\lib\a\b
// give a\b, and equal paths give an empty string, not nullopt. Whole elements are compared, so
// C:\Library is not below C:\Lib.
std::optional<std::string> below(std::string_view folder, std::string_view candidate) {
    const std::string f = clean(folder);
    const std::string c = clean(candidate);
    const std::size_t fv = volumeNameLength(f);
    const std::size_t cv = volumeNameLength(c);
    if (!equalFold(std::string_view(f).substr(0, fv), std::string_view(c).substr(0, cv))) {
        return std::nullopt;
    }
    const std::string_view fr = std::string_view(f).substr(fv);
    const std::string_view cr = std::string_view(c).substr(cv);
    const bool fRooted = !fr.empty() && isSeparator(fr[0]);
    const bool cRooted = !cr.empty() && isSeparator(cr[0]);
    if (fRooted != cRooted) {
        return std::nullopt;
    }
    std::vector<std::string_view> fe = elements(fr);
    std::vector<std::string_view> ce = elements(cr);
    // clean writes an empty relative path as a dot, which must count as no element, or a\b would
    // not be below it.
    if (!fe.empty() && fe.front() == ".") {
        fe.erase(fe.begin());
    }
    if (!ce.empty() && ce.front() == ".") {
        ce.erase(ce.begin());
    }
    if (fe.size() > ce.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < fe.size(); ++i) {
        if (!equalFold(fe[i], ce[i])) {
            return std::nullopt;
        }
    }
    std::string rest;
    for (std::size_t i = fe.size(); i < ce.size(); ++i) {
        if (!rest.empty()) {
            rest += '\\';
        }
        rest += ce[i];
    }
    return rest;
}

bool within(std::string_view folder, std::string_view candidate) {
    return below(folder, candidate).has_value();
}

std::string opened(std::string_view p) {
    const std::wstring wide = text::widen(p);
    // With no buffer the answer counts the closing NUL; the second call's does not. A second
    // answer as large as the buffer means the path grew in between, as when the current folder
    // changes.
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
    return text::narrow(full);
}

bool withinAsOpened(std::string_view folder, std::string_view candidate) {
    if (!within(folder, candidate)) {
        return false;
    }
    const std::string openedFolder = opened(folder);
    const std::string openedCandidate = opened(candidate);
    // Two failed lookups would both be empty and count as the same path, so empty results are
    // refused first.
    return !openedFolder.empty() && !openedCandidate.empty() &&
           within(openedFolder, openedCandidate);
}

std::string verbatim(std::string_view p) {
    if (std::string backslashed = withBackslashes(p); backslashed.starts_with("\\\\?\\")) {
        return backslashed;
    }
    // The prefix makes Windows take the path literally, without resolving slashes or dots, so
    // clean does that first. \\srv\share\x becomes \\?\UNC\srv\share\x.
    const std::string cleaned = clean(p);
    if (cleaned.starts_with("\\\\")) {
        return "\\\\?\\UNC\\" + cleaned.substr(2);
    }
    return "\\\\?\\" + cleaned;
}

std::string readable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with("\\\\?\\UNC\\")) {
            out += "\\\\";
            i += 8;
        } else if (text.substr(i).starts_with("\\\\?\\")) {
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::string> splitList(std::string_view list) {
    // Empty entries are kept: a;;b gives three, and an empty list gives one empty entry. An
    // unclosed quotation mark takes in the rest of the list, semicolons included.
    std::vector<std::string> entries(1);
    bool quoted = false;
    for (const char c : list) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            entries.emplace_back();
        } else {
            entries.back() += c;
        }
    }
    return entries;
}

} // namespace paths
