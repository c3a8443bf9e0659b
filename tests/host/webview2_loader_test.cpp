#include "host/webview2_host.h"
#include "host/webview2_loader.h"

#include "host/detail/webview2_runtime_search.h"
#include "host/host.h"
#include "support/fake_webview2_runtime.h"
#include "support/registered_runtime.h"
#include "support/scratch.h"
#include "support/webview2_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace webview2 {
namespace {

constexpr wchar_t stableClient[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The updater's state for one channel; the tests write the EBWebView value here, the path of the
// current version folder.
std::wstring clientStateKey() {
    return L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::wstring(stableClient);
}
// The same channel id under a different parent. The pv value written here is a bare version
// number, not a path.
std::wstring clientsKey() {
    return L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + std::wstring(stableClient);
}

// Creates the key if it is missing and writes one text value. The view has to match the one used
// for reading, since Windows can keep separate 32-bit and 64-bit copies of a key. A failed
// assertion leaves only this helper; the calling test goes on.
void setString(HKEY root, REGSAM view, const std::wstring &subkey, const wchar_t *name,
               const std::wstring &value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero: L"1" takes (1 + 1) * 2 = 4 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Two registry roots of the test's own under HKCU, standing in for the machine-wide and the
// per-user install, deleted afterwards.
class Roots {
public:
    Roots() {
        // The process id keeps test programs running at the same time apart, and the counter does
        // the same for several Roots in one process, such as a fixture's and the one a test makes
        // for each row.
        static int serial = 0;
        base_ = L"Software\\Reelkeep Tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++serial);
        machine_ = create(L"machine");
        user_ = create(L"user");
    }
    ~Roots() {
        // Both handles are closed before the tree above them is deleted.
        RegCloseKey(machine_);
        RegCloseKey(user_);
        RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    }
    // A copy would close the same handles and delete the same tree a second time.
    Roots(const Roots &) = delete;
    Roots &operator=(const Roots &) = delete;

    // The order is part of the contract: the search takes the first root that yields a runtime
    // within a channel, so the machine-wide one stands first. Its view must agree with view(), or
    // values written by the tests would be looked for elsewhere.
    std::vector<registryRoot> list() const { return {{machine_, KEY_WOW64_32KEY}, {user_, 0}}; }
    HKEY key(bool machine) const { return machine ? machine_ : user_; }
    REGSAM view(bool machine) const { return machine ? KEY_WOW64_32KEY : 0; }

private:
    // RegCreateKeyExW creates missing parents too, so base_ needs no step of its own.
    HKEY create(const wchar_t *name) {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\" + name).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        return key;
    }
    std::wstring base_;
    HKEY machine_ = nullptr;
    HKEY user_ = nullptr;
};

// One root as the runtime's updater leaves it: the current version folder (EBWebView), the
// installed version (pv), and the version folders that hold the runtime DLL on disk.
struct Install {
    // A null pointer here or in the next field means that the value is not written at all, which
    // is different from writing an empty text.
    const char *current = nullptr;
    const char *installed = nullptr;
    std::vector<const char *> onDisk;
};

// One registry and disk layout with the runtime the search must choose. The prefix of expected
// names the root that won, which the version alone could not show when both have the same one.
struct FindCase {
    const char *name;
    Install machine;
    Install user;
    const char *expected; // "machine\<version>", "user\<version>", or "" for none
};

// gtest finds this overload through the type's namespace and uses it in failure output; without
// it, a struct it cannot print appears as raw bytes.
void PrintTo(const FindCase &c, std::ostream *out) {
    *out << c.name;
}

class FindRuntime : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindRuntime, PicksTheNewestValidVersionMachineWideFirst) {
    const FindCase &c = GetParam();
    Roots roots;
    scratch::Dir dir;
    for (const bool machine : {true, false}) {
        const Install &install = machine ? c.machine : c.user;
        // Each root gets its own application folder, so the path found tells machine-wide and
        // per-user apart.
        const std::string application = dir / (machine ? "machine" : "user");
        for (const char *version : install.onDisk) {
            // Two bytes are enough because the search goes by the file's presence and does not
            // load it. The x64 subfolder is part of the path it must build.
            scratch::put(paths::join({application, version, R"(EBWebView\x64)",
                                      "EmbeddedBrowserWebView.dll"}),
                         "MZ");
        }
        if (install.current) {
            setString(roots.key(machine), roots.view(machine), clientStateKey(), L"EBWebView",
                      text::widen(paths::join({application, install.current})));
        }
        if (install.installed) {
            setString(roots.key(machine), roots.view(machine), clientsKey(), L"pv",
                      text::widen(install.installed));
        }
    }
    const auto found = findRuntime(roots.list());
    if (std::string(c.expected).empty()) {
        EXPECT_EQ(found, std::nullopt);
    } else {
        const std::string dll =
            paths::join({dir / c.expected, R"(EBWebView\x64\EmbeddedBrowserWebView.dll)"});
        // Stops before the optional is dereferenced if nothing was found.
        ASSERT_TRUE(found);
        EXPECT_EQ(text::narrow(*found), dll);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registry, FindRuntime,
    ::testing::Values(
        FindCase{"NothingInstalled", {}, {}, ""},
        FindCase{"MachineWide",
                 {"120.0.2210.61", nullptr, {"120.0.2210.61"}},
                 {},
                 R"(machine\120.0.2210.61)"},
        FindCase{
            "PerUser", {}, {"120.0.2210.61", nullptr, {"120.0.2210.61"}}, R"(user\120.0.2210.61)"},
        FindCase{"MachineWideBeforeANewerPerUser",
                 {"120.0.2210.61", nullptr, {"120.0.2210.61"}},
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 R"(machine\120.0.2210.61)"},
        FindCase{"NewerMachineWide",
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 {"120.0.2210.61", nullptr, {"120.0.2210.61"}},
                 R"(machine\131.0.2903.70)"},
        FindCase{"SameVersionPrefersMachineWide",
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 R"(machine\131.0.2903.70)"},
        FindCase{"ComparedAsNumbersNotText",
                 {"99.0.1150.30", "120.0.2210.61", {"99.0.1150.30", "120.0.2210.61"}},
                 {},
                 R"(machine\120.0.2210.61)"},
        FindCase{"LastComponentCounts",
                 {"120.0.2210.10", "120.0.2210.9", {"120.0.2210.9", "120.0.2210.10"}},
                 {},
                 R"(machine\120.0.2210.10)"},
        FindCase{"DllMissing", {"131.0.2903.70", nullptr, {}}, {}, ""},
        FindCase{"DllMissingFallsBackToTheOtherRoot",
                 {"131.0.2903.70", nullptr, {}},
                 {"120.0.2210.61", nullptr, {"120.0.2210.61"}},
                 R"(user\120.0.2210.61)"},
        // The updater moved on but left the current folder pointing at the half-removed old one.
        FindCase{"StaleCurrentFolderUsesTheInstalledVersion",
                 {"120.0.2210.61", "131.0.2903.70", {"131.0.2903.70"}},
                 {},
                 R"(machine\131.0.2903.70)"},
        FindCase{"InstalledVersionMissingOnDisk",
                 {"120.0.2210.61", "131.0.2903.70", {"120.0.2210.61"}},
                 {},
                 R"(machine\120.0.2210.61)"},
        FindCase{"TooOld", {"86.0.615.99", nullptr, {"86.0.615.99"}}, {}, ""},
        FindCase{
            "OldestAccepted", {"86.0.616.0", nullptr, {"86.0.616.0"}}, {}, R"(machine\86.0.616.0)"},
        FindCase{"UnversionedFolder", {"Application", nullptr, {"Application"}}, {}, ""},
        FindCase{"InstalledValueOnly", {nullptr, "131.0.2903.70", {"131.0.2903.70"}}, {}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FindRuntime, ReadsOnlyStringValues) {
    Roots roots;
    scratch::Dir dir;
    scratch::put(dir / R"(131.0.2903.70\EBWebView\x64\EmbeddedBrowserWebView.dll)", "MZ");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(roots.key(false), clientStateKey().c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string folder = dir / "131.0.2903.70";
    // The bytes spell an existing folder with a DLL in it, so the value's type is what has to rule
    // it out. Read as wide text, these narrow characters would not even be a path.
    RegSetValueExW(key, L"EBWebView", 0, REG_BINARY, reinterpret_cast<const BYTE *>(folder.data()),
                   static_cast<DWORD>(folder.size()));
    RegCloseKey(key);
    EXPECT_EQ(findRuntime(roots.list()), std::nullopt);
}

TEST(FindRuntime, IgnoresAFolderRelativeToTheCurrentOne) {
    Roots roots;
    scratch::Dir dir;
    scratch::put(dir / R"(131.0.2903.70\EBWebView\x64\EmbeddedBrowserWebView.dll)", "MZ");
    // The value is a bare folder name. It leads to a real DLL only while the scratch folder is the
    // current one, which is arranged below, so accepting it would depend on where the program was
    // started.
    setString(roots.key(false), 0, clientStateKey(), L"EBWebView", L"131.0.2903.70");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(text::widen(dir.path()).c_str());
    const auto found = findRuntime(roots.list());
    // The current folder belongs to the whole process and Windows does not delete a folder in use
    // as one, so it is put back before the scratch folder goes and before the result is checked.
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(found, std::nullopt);
}

// The channel order comes first: a per-user runtime before a machine-wide preview channel.
TEST(FindRuntime, SearchesTheAllowedChannelsInOrderMachineWideBeforePerUserInEach) {
    Roots roots;
    scratch::Dir dir;
    const std::wstring beta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    const std::wstring canary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
    // Every install has the same version, so nothing but channel and root can decide. Dev is
    // deliberately left out, and canary is the only channel present in both roots.
    const struct {
        std::wstring client;
        bool machine;
        const char *name;
    } installs[] = {{stableClient, false, "user stable"},
                    {canary, true, "machine canary"},
                    {canary, false, "user canary"},
                    {beta, false, "user beta"}};
    for (const auto &install : installs) {
        const std::string folder = dir / (install.name + std::string(R"(\131.0.2903.70)"));
        scratch::put(folder + R"(\EBWebView\x64\EmbeddedBrowserWebView.dll)", "MZ");
        setString(roots.key(install.machine), roots.view(install.machine),
                  L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + install.client, L"EBWebView",
                  text::widen(folder));
    }
    // Turns a row's name into the DLL path expected for it, in the optional form findRuntime
    // returns, so that hits and nullopt can share one comparison.
    const auto dllOf = [&](const char *name) {
        return std::optional(text::widen(
            dir /
            (name + std::string(R"(\131.0.2903.70\EBWebView\x64\EmbeddedBrowserWebView.dll)"))));
    };
    // Channels are flags joined with |, and reverse turns their order round. With stable and beta
    // allowed and the order reversed, beta is asked first and the per-user beta wins over the
    // stable one. With beta and canary in normal order, the per-user beta beats the machine-wide
    // canary, because the channel is compared before the root.
    const struct {
        bool reverse;
        unsigned channels;
        std::optional<std::wstring> found;
    } cases[] = {
        {false, everyChannel, dllOf("user stable")},
        {true, everyChannel, dllOf("machine canary")},
        {false, betaChannel | canaryChannel, dllOf("user beta")},
        {true, stableChannel | betaChannel, dllOf("user beta")},
        {false, canaryChannel, dllOf("machine canary")},
        {false, devChannel, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findRuntime(roots.list(), c.reverse, c.channels), c.found)
            << c.reverse << " " << c.channels;
    }
}

// Policy roots of the test's own and the process's variables, cleared afterwards.
class Overrides : public ::testing::Test {
protected:
    // A test of this fixture that sets a further variable has to add it here, or its value stays
    // behind for later tests in the process.
    static constexpr const wchar_t *variables[] = {
        L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
        L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
        L"WEBVIEW2_RELEASE_CHANNELS"};
    void TearDown() override {
        for (const wchar_t *name : variables) {
            // A null value deletes the variable, which is not the same as setting it to an empty
            // text.
            SetEnvironmentVariableW(name, nullptr);
        }
    }
    Roots roots;
};

// One policy value: machine-wide or per user, the setting, the name it is set for, and the
// value (a number when it is all digits, as administrators often set them).
struct PolicyValue {
    // setting and name are plain pointers, so the strings behind them must outlive the row. The
    // table below meets this by pointing at us and appId, which are declared before it.
    bool machine;
    const wchar_t *setting;
    const wchar_t *name;
    std::wstring value;
};

void setPolicy(HKEY root, const PolicyValue &p) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(
            root,
            (L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + std::wstring(p.setting)).c_str(),
            0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // all_of is true for an empty range, and stoul throws on an empty text, so emptiness is tested
    // first. "1" is stored as a number, while "2, 0" has a comma and a space and stays text;
    // readOverrides has to understand both types.
    if (!p.value.empty() && std::ranges::all_of(p.value, iswdigit)) {
        const DWORD number = std::stoul(p.value);
        RegSetValueExW(key, p.name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                       sizeof number);
    } else {
        RegSetValueExW(key, p.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(p.value.c_str()),
                       static_cast<DWORD>((p.value.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

TEST_F(Overrides, VariablesWinThenPolicyByTheProgramsNamesMachineWideFirst) {
    const std::wstring us = L"Reelkeep.exe";
    const std::wstring appId = L"Reelkeep.Desktop";
    // Each row sets policies and variables and lists all that readOverrides must return, so a
    // setting that leaks into another field is noticed too. For channels, "2, 0" yields stable and
    // dev together and "3" yields canary, while the word "beta" holds no number and leaves every
    // channel allowed. For the order, the current search kind at 0 beats the older preference at
    // 1, even though both are set.
    const struct {
        const char *what;
        std::vector<PolicyValue> policies;
        std::vector<std::pair<const wchar_t *, const wchar_t *>> variables;
        std::wstring appId;
        std::wstring browserFolder;
        std::wstring dataFolder;
        std::wstring arguments;
        bool reverse;
        unsigned channels;
    } cases[] = {
        {"nothing set", {}, {}, appId, L"", L"", L"", false, everyChannel},
        {"variables alone",
         {},
         {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", LR"(C:\variable)"},
          {L"WEBVIEW2_USER_DATA_FOLDER", LR"(C:\data)"}},
         appId,
         LR"(C:\variable)",
         LR"(C:\data)",
         L"",
         false,
         everyChannel},
        {"a variable wins over policy; policy fills what no variable sets",
         {{true, L"BrowserExecutableFolder", us.c_str(), LR"(C:\policy)"},
          {true, L"UserDataFolder", us.c_str(), LR"(C:\policy data)"}},
         {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", LR"(C:\variable)"}},
         appId,
         LR"(C:\variable)",
         LR"(C:\policy data)",
         L"",
         false,
         everyChannel},
        {"the application id before the file name before every program",
         {{false, L"BrowserExecutableFolder", L"*", LR"(C:\every)"},
          {false, L"BrowserExecutableFolder", us.c_str(), LR"(C:\file name)"},
          {false, L"BrowserExecutableFolder", appId.c_str(), LR"(C:\app id)"},
          {false, L"BrowserExecutableFolder", L"Other.exe", LR"(C:\other)"}},
         {},
         appId,
         LR"(C:\app id)",
         L"",
         L"",
         false,
         everyChannel},
        {"without an application id, the file name",
         {{false, L"BrowserExecutableFolder", L"*", LR"(C:\every)"},
          {false, L"BrowserExecutableFolder", us.c_str(), LR"(C:\file name)"}},
         {},
         L"",
         LR"(C:\file name)",
         L"",
         L"",
         false,
         everyChannel},
        {"machine-wide before per user",
         {{true, L"BrowserExecutableFolder", L"*", LR"(C:\machine)"},
          {false, L"BrowserExecutableFolder", us.c_str(), LR"(C:\user)"}},
         {},
         appId,
         LR"(C:\machine)",
         L"",
         L"",
         false,
         everyChannel},
        {"every program's policy never sets the data folder",
         {{true, L"UserDataFolder", L"*", LR"(C:\every)"}},
         {},
         appId,
         L"",
         L"",
         L"",
         false,
         everyChannel},
        {"a data folder for this program",
         {{true, L"UserDataFolder", L"*", LR"(C:\every)"},
          {false, L"UserDataFolder", appId.c_str(), LR"(C:\ours)"}},
         {},
         appId,
         L"",
         LR"(C:\ours)",
         L"",
         false,
         everyChannel},
        {"policy's browser arguments",
         {{true, L"AdditionalBrowserArguments", L"*", L"--lang=de"}},
         {},
         appId,
         L"",
         L"",
         L"--lang=de",
         false,
         everyChannel},
        {"search kind 1 reverses",
         {{true, L"ChannelSearchKind", L"*", L"1"}},
         {},
         appId,
         L"",
         L"",
         L"",
         true,
         everyChannel},
        {"the search kind's variable wins over its policy",
         {{true, L"ChannelSearchKind", L"*", L"1"}},
         {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"}},
         appId,
         L"",
         L"",
         L"",
         false,
         everyChannel},
        {"the older preference still reverses",
         {{false, L"ReleaseChannelPreference", us.c_str(), L"1"}},
         {},
         appId,
         L"",
         L"",
         L"",
         true,
         everyChannel},
        {"the older preference's variable",
         {},
         {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
         appId,
         L"",
         L"",
         L"",
         true,
         everyChannel},
        {"the current search kind wins over the older preference",
         {{true, L"ReleaseChannelPreference", L"*", L"1"}},
         {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"}},
         appId,
         L"",
         L"",
         L"",
         false,
         everyChannel},
        {"release channels narrow the search, in any order",
         {{true, L"ReleaseChannels", L"*", L"2, 0"}},
         {},
         appId,
         L"",
         L"",
         L"",
         false,
         stableChannel | devChannel},
        {"the release channels' variable wins",
         {{true, L"ReleaseChannels", L"*", L"2,0"}},
         {{L"WEBVIEW2_RELEASE_CHANNELS", L"3"}},
         appId,
         L"",
         L"",
         L"",
         false,
         canaryChannel},
        {"a list naming no channel narrows nothing",
         {},
         {{L"WEBVIEW2_RELEASE_CHANNELS", L"beta"}},
         appId,
         L"",
         L"",
         L"",
         false,
         everyChannel},
    };
    for (const auto &c : cases) {
        // Fresh roots for each row, since a policy left from the row before could win over the one
        // under test. The fixture's own roots are not used here.
        Roots own;
        for (const PolicyValue &p : c.policies) {
            setPolicy(own.key(p.machine), p);
        }
        for (const auto &[name, value] : c.variables) {
            SetEnvironmentVariableW(name, value);
        }
        // Both roots are read without a view flag because setPolicy writes without one.
        const runtimeOverrides found =
            readOverrides({{own.key(true), 0}, {own.key(false), 0}}, us, c.appId);
        EXPECT_EQ(found.browserFolder, c.browserFolder) << c.what;
        EXPECT_EQ(found.dataFolder, c.dataFolder) << c.what;
        EXPECT_EQ(found.browserArguments, c.arguments) << c.what;
        EXPECT_EQ(found.reverseChannels, c.reverse) << c.what;
        EXPECT_EQ(found.releaseChannels, c.channels) << c.what;
        // Called by hand to clear the variables between rows. gtest calls it once more after the
        // test, when nothing is left to delete.
        TearDown();
    }
}

// A text value written where the host itself looks, with whatever was there put back
// afterwards.
class heldValue {
public:
    // The parameters are moved into the members, so before_ has to be read through subkey_ and
    // name_. This works because before_ is declared after them and members are built in that
    // order. The old value is read before the body writes the new one.
    heldValue(HKEY root, REGSAM view, std::wstring subkey, std::wstring name,
              const std::wstring &value)
        : root_(root), view_(view), subkey_(std::move(subkey)), name_(std::move(name)),
          before_(readString({root, view}, subkey_, name_.c_str())) {
        setString(root_, view_, subkey_, name_.c_str(), value);
    }
    ~heldValue() {
        // With an earlier text, that text is written back. Without one, the value is deleted and
        // the key stays, which the registry allows to be empty.
        if (before_) {
            setString(root_, view_, subkey_, name_.c_str(), *before_);
            return;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_, subkey_.c_str(), 0, KEY_SET_VALUE | view_, &key) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(key, name_.c_str());
            RegCloseKey(key);
        }
    }
    // A copy would restore the value twice, the first time while the original still relied on its
    // own.
    heldValue(const heldValue &) = delete;
    heldValue &operator=(const heldValue &) = delete;

private:
    HKEY root_;
    REGSAM view_;
    std::wstring subkey_;
    std::wstring name_;
    std::optional<std::wstring> before_;
};

// The lists the host itself reads: a per-user policy or runtime never beats the machine's.
TEST_F(Overrides, TheHostLooksMachineWideBeforePerUser) {
    // The process id makes a program name that no real policy on the machine is likely to carry,
    // so what is found comes from the two values set below.
    const std::wstring us = L"reelkeep-roots-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    const std::wstring folderPolicy =
        L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
    // These objects must stay named variables: a temporary would restore the registry at the end
    // of its own statement, before anything is read.
    const heldValue machinePolicy(HKEY_LOCAL_MACHINE, 0, folderPolicy, us, L"C:\\Machine");
    const heldValue userPolicy(HKEY_CURRENT_USER, 0, folderPolicy, us, L"C:\\User");
    EXPECT_EQ(readOverrides(policyRoots(), us, L"").browserFolder, L"C:\\Machine");

    // The dev channel, which no other test registers.
    const std::wstring devState =
        L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    scratch::Dir dir;
    const std::string machine = dir / R"(machine\131.0.2903.70)";
    const std::string user = dir / R"(user\131.0.2903.70)";
    for (const std::string &folder : {machine, user}) {
        scratch::put(folder + R"(\EBWebView\x64\EmbeddedBrowserWebView.dll)", "MZ");
    }
    // The machine-wide value goes into the 32-bit view and the per-user one into the default view.
    // The search finds the first only if installRoots() asks for the same view.
    const heldValue machineRuntime(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, devState, L"EBWebView",
                                   text::widen(machine));
    const heldValue userRuntime(HKEY_CURRENT_USER, 0, devState, L"EBWebView", text::widen(user));
    // Narrowed to dev so that a runtime really installed on this machine in another channel cannot
    // answer. Both installs have the same version, which leaves the root to decide.
    EXPECT_EQ(findRuntime(installRoots(), false, devChannel),
              text::widen(machine + R"(\EBWebView\x64\EmbeddedBrowserWebView.dll)"));
}

TEST_F(Overrides, AFixedVersionFolderHoldsTheRuntimeOrNothingRuns) {
    scratch::Dir dir;
    const std::string fixed = dir / "Runtime";
    const std::string dll = fixed + R"(\EBWebView\x64\EmbeddedBrowserWebView.dll)";
    scratch::put(dll, "MZ");
    // A complete layout in a folder named like the installed browser's. The table expects it to be
    // refused as a fixed version although the DLL is there.
    scratch::put(dir / R"(Edge\Application\EBWebView\x64\EmbeddedBrowserWebView.dll)", "MZ");
    // An installed runtime, which a set folder never falls back to.
    const std::string installed = dir / "131.0.2903.70";
    scratch::put(installed + R"(\EBWebView\x64\EmbeddedBrowserWebView.dll)", "MZ");
    setString(roots.key(false), 0, clientStateKey(), L"EBWebView", text::widen(installed));

    // The relative name "Runtime" is resolved against the program's folder, passed in as the
    // scratch folder. "Empty" does not exist and must give nothing even though an installed
    // runtime is registered: falling back would start a version the setting ruled out. Only an
    // empty setting leads to the registry.
    const struct {
        std::wstring folder;
        std::optional<std::string> dll;
        runtimeKind kind;
    } cases[] = {
        {text::widen(fixed), dll, fixedRuntime},
        {L"Runtime", dll, fixedRuntime}, // beside the program
        {text::widen(dir / "Empty"), std::nullopt, fixedRuntime},
        {text::widen(dir / R"(Edge\Application)"), std::nullopt, fixedRuntime},
        {L"", installed + R"(\EBWebView\x64\EmbeddedBrowserWebView.dll)", installedRuntime},
    };
    for (const auto &c : cases) {
        runtimeOverrides overrides;
        overrides.browserFolder = c.folder;
        const auto found = locateRuntime(overrides, roots.list(), text::widen(dir.path()));
        // The rows that expect nothing end here, before the result is dereferenced.
        if (!c.dll) {
            EXPECT_FALSE(found) << text::narrow(c.folder);
            continue;
        }
        ASSERT_TRUE(found) << text::narrow(c.folder);
        EXPECT_EQ(text::narrow(found->dll), *c.dll);
        EXPECT_EQ(found->kind, c.kind);
    }
}

TEST(ParseVersion, TakesFourDecimalNumbers) {
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces as separators between macro arguments.
    EXPECT_EQ(parseVersion(L"131.0.2903.70"), (runtimeVersion{131, 0, 2903, 70}));
    EXPECT_EQ(parseVersion(L"86.0.616.0"), (runtimeVersion{86, 0, 616, 0}));
    EXPECT_EQ(parseVersion(L"0.0.0.0"), (runtimeVersion{0, 0, 0, 0}));
    // Too few parts, too many, an empty one, spaces around the text, a sign and plain words are
    // all refused. 9999999999.0.0.0 has the right form, but its first number does not fit in 32
    // bits and must not wrap round to a smaller version.
    for (const wchar_t *bad : {L"", L"131", L"131.0.2903", L"131.0.2903.70.1", L"131.0.2903.x",
                               L"131..2903.70", L" 131.0.2903.70", L"131.0.2903.70 ",
                               L"131.0.-2903.70", L"9999999999.0.0.0", L"Application"}) {
        EXPECT_EQ(parseVersion(bad), std::nullopt) << text::narrow(bad);
    }
}

// The stand-in runtime DLL built next to this test.
std::wstring fakeRuntime() {
    wchar_t exe[MAX_PATH];
    // The path comes from the running program and not from the current folder, which some tests
    // change. The length returned bounds the text taken from the buffer.
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return text::widen(paths::dir(text::narrow(std::wstring_view(exe, n)))) +
           L"\\fake_webview2_runtime.dll";
}

FakeRuntimeRecord &recordOf(const std::wstring &dll) {
    const HMODULE module = GetModuleHandleW(dll.c_str());
    EXPECT_TRUE(module) << text::narrow(dll);
    // The detour through void * avoids the compiler's warning about casting between unrelated
    // function types.
    const auto get = reinterpret_cast<FakeRecordFn>(
        reinterpret_cast<void *>(GetProcAddress(module, fakeRecordExport)));
    return *get();
}

std::wstring systemDll(const wchar_t *name) {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, n) + L"\\" + name;
}

// A DLL built next to this test.
std::wstring besideTest(const char *name) {
    return text::widen(paths::dir(text::narrow(fakeRuntime())) + "\\" + name);
}

class Creation : public ::testing::Test {
protected:
    // The mode travels in the process environment, so it can be set before the DLL is loaded and
    // changed between two attempts without unloading it.
    void behave(const wchar_t *mode) { SetEnvironmentVariableW(L"FAKE_WEBVIEW2", mode); }
    void TearDown() override { SetEnvironmentVariableW(L"FAKE_WEBVIEW2", nullptr); }
};

TEST_F(Creation, HandsTheRuntimeTheDataFolderAndTheBrowserArguments) {
    // This mode still takes the call and records its arguments, so they can be checked although no
    // environment comes back.
    behave(L"fail");
    const std::wstring folder = LR"(C:\users\ann\AppData\Local\Reelkeep Desktop\WebView2)";
    const std::wstring arguments = L"--autoplay-policy=no-user-gesture-required";
    EXPECT_FALSE(createEnvironment(fakeRuntime(), folder, arguments));
    const FakeRuntimeRecord &record = recordOf(fakeRuntime());
    EXPECT_TRUE(record.flag);
    EXPECT_EQ(record.kind, 0) << "an installed runtime";
    EXPECT_EQ(record.dataFolder, folder);
    EXPECT_EQ(record.arguments, arguments);
    EXPECT_EQ(record.language, L"(null)") << "a language never set is no text, not empty text";
    EXPECT_EQ(record.targetVersion, L"86.0.616.0");
    EXPECT_EQ(record.handlerAnswersItsIid, S_OK);
    EXPECT_EQ(record.handlerRefusesOthers, E_NOINTERFACE);
}

TEST_F(Creation, EveryFailureOnTheWayGivesNothing) {
    // In both modes the DLL loads and its export is found, so the failure comes from the runtime.
    // The cases after the loop fail earlier: at loading, or at looking up the export.
    for (const wchar_t *mode : {L"refuse", L"fail"}) {
        behave(mode);
        EXPECT_FALSE(createEnvironment(fakeRuntime(), L"C:\\data", L"")) << text::narrow(mode);
    }
    scratch::Dir dir;
    const std::wstring notADll = text::widen(dir / "EmbeddedBrowserWebView.dll");
    // A file that exists but cannot be loaded, next to one that does not exist. Both must end as
    // an empty result and not as an exception.
    scratch::put(text::narrow(notADll), "not a DLL");
    EXPECT_FALSE(createEnvironment(notADll, L"C:\\data", L""));
    EXPECT_FALSE(createEnvironment(text::widen(dir / "missing.dll"), L"C:\\data", L""));
    // A DLL without the creation export.
    EXPECT_FALSE(createEnvironment(systemDll(L"kernel32.dll"), L"C:\\data", L""));
}

TEST_F(Creation, AControllerFailureGivesNothing) {
    // Both modes deliver an environment and fail only when a controller is asked for, which is why
    // the assertion below expects an environment before it goes on.
    for (const wchar_t *mode : {L"environment", L"refuse-controller"}) {
        behave(mode);
        auto environment = createEnvironment(fakeRuntime(), L"C:\\data", L"");
        ASSERT_TRUE(environment) << text::narrow(mode);
        // The DLL stays loaded between rows and tests, so its counter keeps earlier requests. Only
        // the difference shows that this attempt really reached it.
        const int before = recordOf(fakeRuntime()).controllerRequests;
        EXPECT_FALSE(createController(environment->get(), nullptr)) << text::narrow(mode);
        EXPECT_EQ(recordOf(fakeRuntime()).controllerRequests, before + 1);
    }
}

// The loader keeps a runtime it loaded, and a folder holding a loaded DLL cannot be deleted:
// a test unloads what it made the loader load, however often, before its folder goes.
void unload(const std::wstring &dll) {
    // GetModuleHandleW takes no reference and FreeLibrary drops one, so the loop ends once the
    // last is gone. A DLL loaded three times is freed three times.
    while (const HMODULE module = GetModuleHandleW(dll.c_str())) {
        // A failed release would leave the handle valid, and the loop would go round forever
        // without this exit.
        if (!FreeLibrary(module)) {
            return;
        }
    }
}

// The runtime registered for this Wine user, as its per-user installer does; removed and unloaded
// afterwards.
class RegisteredRuntime : public registeredRuntime {
public:
    explicit RegisteredRuntime(const scratch::Dir &dir)
        : registeredRuntime(fakeRuntime(), text::widen(dir / "131.0.2903.70")) {
        EXPECT_TRUE(ok());
    }
    // This destructor runs before the base class's, so the DLL is unloaded before the base removes
    // the registration. Callers declare the scratch folder first, so that it is destroyed last.
    ~RegisteredRuntime() { unload(dll()); }
};

TEST_F(Creation, HostCreationFailsWhenTheRuntimeFails) {
    if (!scratch::underWine()) {
        GTEST_SKIP() << "registers a fake runtime for the user: only in Wine's throw-away profile";
    }
    host::hostOptions options;
    options.title = "Reelkeep";
    options.dataFolder = R"(C:\data)";
    options.width = 640;
    options.height = 480;
    options.center = true;

    // This has to stand before the registration below, while the user has no runtime.
    EXPECT_FALSE(webview2::createHost(options)) << "no runtime installed";

    scratch::Dir dir;
    RegisteredRuntime runtime(dir);
    for (const wchar_t *mode : {L"refuse", L"fail", L"environment"}) {
        behave(mode);
        EXPECT_FALSE(webview2::createHost(options)) << text::narrow(mode);
    }
    // A runtime that loaded but made no environment is asked once more.
    EXPECT_EQ(recordOf(runtime.dll()).calls, 2 + 2 + 1) << "every attempt reached the runtime";
    EXPECT_EQ(recordOf(runtime.dll()).dataFolder, L"C:\\data");
}

TEST_F(Creation, TheHostStartsAFixedVersionRuntimeTheVariablesNameWithTheirDataFolder) {
    if (!scratch::underWine()) {
        GTEST_SKIP() << "sets the process's WebView2 variables";
    }
    scratch::Dir dir;
    const std::string dll = dir / R"(Fixed\EBWebView\x64\EmbeddedBrowserWebView.dll)";
    scratch::folder(paths::dir(dll));
    ASSERT_TRUE(CopyFileW(fakeRuntime().c_str(), text::widen(dll).c_str(), FALSE));
    scratch::put(dir / R"(Fixed\msedgewebview2.exe)", "MZ");
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                            text::widen(dir / "Fixed").c_str());
    // The options below name C:\data, and the record must show this folder instead: the variable
    // wins over what the program asks for.
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", LR"(C:\managed data)");
    behave(L"fail");
    host::hostOptions options;
    options.title = "Reelkeep";
    options.dataFolder = R"(C:\data)";
    options.width = 640;
    options.height = 480;
    const bool created = static_cast<bool>(webview2::createHost(options));
    // Cleared here because this fixture's TearDown resets only FAKE_WEBVIEW2; left set, they would
    // direct later tests to a folder that is gone.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
    EXPECT_FALSE(created);
    const FakeRuntimeRecord &record = recordOf(text::widen(dll));
    // The kind tells the runtime that it was started from a fixed folder; the installed case above
    // records 0.
    EXPECT_EQ(record.kind, fixedRuntime);
    EXPECT_EQ(record.dataFolder, LR"(C:\managed data)");
    // Nothing of the failed runtime is alive; unloaded, its folder can go with the test's.
    unload(text::widen(dll));
}

TEST_F(Creation, TheRuntimeTakesItsDLLsFromItsOwnFolderOnly) {
    scratch::Dir dir;
    const std::string runtime = dir / "EmbeddedBrowserWebView.dll";
    ASSERT_TRUE(CopyFileW(besideTest("fake_dependent_runtime.dll").c_str(),
                          text::widen(runtime).c_str(), FALSE));
    // The DLL the runtime needs lies beside this program and in the current folder, where a
    // look-alike would lie in the pocket edition's library; not beside the runtime.
    const std::string dependency = "fake_runtime_dependency.dll";
    // A second folder, used as the current one, so that the dependency can be found there and
    // beside the program but not beside the runtime.
    scratch::Dir current;
    ASSERT_TRUE(CopyFileW(besideTest(dependency.c_str()).c_str(),
                          text::widen(current / dependency).c_str(), FALSE));
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(text::widen(current.path()).c_str());

    // This call gives nothing here and again below, when the dependency is in place, so its result
    // cannot tell the two apart. Whether the module is loaded afterwards can.
    EXPECT_FALSE(createEnvironment(text::widen(runtime), L"C:\\data", L""));
    EXPECT_EQ(GetModuleHandleW(text::widen(runtime).c_str()), nullptr)
        << "the runtime loaded with a DLL from outside its folder";

    // The one change between the two attempts is this copy beside the runtime, so it alone
    // explains why the DLL now loads.
    ASSERT_TRUE(CopyFileW(besideTest(dependency.c_str()).c_str(),
                          text::widen(dir / dependency).c_str(), FALSE));
    EXPECT_FALSE(createEnvironment(text::widen(runtime), L"C:\\data", L""));
    const HMODULE loaded = GetModuleHandleW(text::widen(runtime).c_str());
    EXPECT_NE(loaded, nullptr) << "the runtime's own folder is searched";
    // Put back before the scratch folder that was the current one is removed, as Windows would
    // refuse to delete it.
    SetCurrentDirectoryW(before);
    // The runtime goes first because it holds a reference to its dependency; the next line then
    // releases whatever is left, so that both files can be deleted with their folder.
    unload(text::widen(runtime));
    unload(text::widen(dir / dependency));
}

} // namespace
} // namespace webview2
