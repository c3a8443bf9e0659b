#include "host/webview2_host.h"
#include "host/webview2_loader.h"

#include "host/host.h"
#include "support/fake_webview2_runtime.h"
#include "support/scratch.h"
#include "support/webview2_desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webview2 {
namespace {

constexpr wchar_t stableClient[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring clientStateKey() {
    return L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::wstring(stableClient);
}
std::wstring clientsKey() {
    return L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + std::wstring(stableClient);
}

void setString(HKEY root, REGSAM view, const std::wstring &subkey, const wchar_t *name,
               const std::wstring &value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Two registry roots of the test's own under HKCU, standing in for the machine-wide and the
// per-user install, deleted afterwards.
class Roots {
public:
    Roots() {
        static int serial = 0;
        base_ = L"Software\\Reelkeep Tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++serial);
        machine_ = create(L"machine");
        user_ = create(L"user");
    }
    ~Roots() {
        RegCloseKey(machine_);
        RegCloseKey(user_);
        RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    }
    Roots(const Roots &) = delete;
    Roots &operator=(const Roots &) = delete;

    std::vector<registryRoot> list() const { return {{machine_, KEY_WOW64_32KEY}, {user_, 0}}; }
    HKEY key(bool machine) const { return machine ? machine_ : user_; }
    REGSAM view(bool machine) const { return machine ? KEY_WOW64_32KEY : 0; }

private:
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
    const char *current = nullptr;
    const char *installed = nullptr;
    std::vector<const char *> onDisk;
};

struct FindCase {
    const char *name;
    Install machine;
    Install user;
    const char *expected; // "machine\<version>", "user\<version>", or "" for none
};

void PrintTo(const FindCase &c, std::ostream *out) {
    *out << c.name;
}

class FindRuntime : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindRuntime, PicksTheNewestValidVersion) {
    const FindCase &c = GetParam();
    Roots roots;
    scratch::Dir dir;
    for (const bool machine : {true, false}) {
        const Install &install = machine ? c.machine : c.user;
        const std::string application = dir / (machine ? "machine" : "user");
        for (const char *version : install.onDisk) {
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
        FindCase{"NewerPerUser",
                 {"120.0.2210.61", nullptr, {"120.0.2210.61"}},
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 R"(user\131.0.2903.70)"},
        FindCase{"NewerMachineWide",
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 {"120.0.2210.61", nullptr, {"120.0.2210.61"}},
                 R"(machine\131.0.2903.70)"},
        FindCase{"SameVersionPrefersMachineWide",
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 {"131.0.2903.70", nullptr, {"131.0.2903.70"}},
                 R"(machine\131.0.2903.70)"},
        FindCase{"ComparedAsNumbersNotText",
                 {"99.0.1150.30", nullptr, {"99.0.1150.30"}},
                 {"120.0.2210.61", nullptr, {"120.0.2210.61"}},
                 R"(user\120.0.2210.61)"},
        FindCase{"LastComponentCounts",
                 {"120.0.2210.9", nullptr, {"120.0.2210.9"}},
                 {"120.0.2210.10", nullptr, {"120.0.2210.10"}},
                 R"(user\120.0.2210.10)"},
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
    RegSetValueExW(key, L"EBWebView", 0, REG_BINARY, reinterpret_cast<const BYTE *>(folder.data()),
                   static_cast<DWORD>(folder.size()));
    RegCloseKey(key);
    EXPECT_EQ(findRuntime(roots.list()), std::nullopt);
}

TEST(FindRuntime, IgnoresAFolderRelativeToTheCurrentOne) {
    Roots roots;
    scratch::Dir dir;
    scratch::put(dir / R"(131.0.2903.70\EBWebView\x64\EmbeddedBrowserWebView.dll)", "MZ");
    setString(roots.key(false), 0, clientStateKey(), L"EBWebView", L"131.0.2903.70");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(text::widen(dir.path()).c_str());
    const auto found = findRuntime(roots.list());
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(found, std::nullopt);
}

TEST(ParseVersion, TakesFourDecimalNumbers) {
    EXPECT_EQ(parseVersion(L"131.0.2903.70"), (runtimeVersion{131, 0, 2903, 70}));
    EXPECT_EQ(parseVersion(L"86.0.616.0"), (runtimeVersion{86, 0, 616, 0}));
    EXPECT_EQ(parseVersion(L"0.0.0.0"), (runtimeVersion{0, 0, 0, 0}));
    for (const wchar_t *bad : {L"", L"131", L"131.0.2903", L"131.0.2903.70.1", L"131.0.2903.x",
                               L"131..2903.70", L" 131.0.2903.70", L"131.0.2903.70 ",
                               L"131.0.-2903.70", L"9999999999.0.0.0", L"Application"}) {
        EXPECT_EQ(parseVersion(bad), std::nullopt) << text::narrow(bad);
    }
}

// The stand-in runtime DLL built next to this test.
std::wstring fakeRuntime() {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return text::widen(paths::dir(text::narrow(std::wstring_view(exe, n)))) +
           L"\\fake_webview2_runtime.dll";
}

FakeRuntimeRecord &recordOf(const std::wstring &dll) {
    const HMODULE module = GetModuleHandleW(dll.c_str());
    EXPECT_TRUE(module) << text::narrow(dll);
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
    void behave(const wchar_t *mode) { SetEnvironmentVariableW(L"FAKE_WEBVIEW2", mode); }
    void TearDown() override { SetEnvironmentVariableW(L"FAKE_WEBVIEW2", nullptr); }
};

TEST_F(Creation, HandsTheRuntimeTheDataFolderAndTheBrowserArguments) {
    behave(L"fail");
    const std::wstring folder = LR"(C:\users\ann\AppData\Local\Reelkeep Desktop\WebView2)";
    const std::wstring arguments = L"--autoplay-policy=no-user-gesture-required";
    EXPECT_FALSE(createEnvironment(fakeRuntime(), folder, arguments));
    const FakeRuntimeRecord &record = recordOf(fakeRuntime());
    EXPECT_TRUE(record.flag);
    EXPECT_EQ(record.kind, 0) << "an installed runtime";
    EXPECT_EQ(record.dataFolder, folder);
    EXPECT_EQ(record.arguments, arguments);
    EXPECT_EQ(record.targetVersion, L"86.0.616.0");
    EXPECT_EQ(record.handlerAnswersItsIid, S_OK);
    EXPECT_EQ(record.handlerRefusesOthers, E_NOINTERFACE);
}

TEST_F(Creation, EveryFailureOnTheWayGivesNothing) {
    for (const wchar_t *mode : {L"refuse", L"fail"}) {
        behave(mode);
        EXPECT_FALSE(createEnvironment(fakeRuntime(), L"C:\\data", L"")) << text::narrow(mode);
    }
    scratch::Dir dir;
    const std::wstring notADll = text::widen(dir / "EmbeddedBrowserWebView.dll");
    scratch::put(text::narrow(notADll), "not a DLL");
    EXPECT_FALSE(createEnvironment(notADll, L"C:\\data", L""));
    EXPECT_FALSE(createEnvironment(text::widen(dir / "missing.dll"), L"C:\\data", L""));
    // A DLL without the creation export.
    EXPECT_FALSE(createEnvironment(systemDll(L"kernel32.dll"), L"C:\\data", L""));
}

TEST_F(Creation, AControllerFailureGivesNothing) {
    for (const wchar_t *mode : {L"environment", L"refuse-controller"}) {
        behave(mode);
        auto environment = createEnvironment(fakeRuntime(), L"C:\\data", L"");
        ASSERT_TRUE(environment) << text::narrow(mode);
        const int before = recordOf(fakeRuntime()).controllerRequests;
        EXPECT_FALSE(createController(environment->get(), nullptr)) << text::narrow(mode);
        EXPECT_EQ(recordOf(fakeRuntime()).controllerRequests, before + 1);
    }
}

// The runtime registered for this Wine user, as its per-user installer does; removed afterwards.
class RegisteredRuntime {
public:
    explicit RegisteredRuntime(const scratch::Dir &dir) {
        const std::string folder = dir / "131.0.2903.70";
        dll_ = text::widen(folder + R"(\EBWebView\x64\EmbeddedBrowserWebView.dll)");
        scratch::folder(paths::dir(text::narrow(dll_)));
        CopyFileW(fakeRuntime().c_str(), dll_.c_str(), FALSE);
        setString(HKEY_CURRENT_USER, 0, clientStateKey(), L"EBWebView", text::widen(folder));
    }
    ~RegisteredRuntime() {
        RegDeleteTreeW(HKEY_CURRENT_USER, clientStateKey().c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, clientStateKey().c_str());
    }
    const std::wstring &dll() const { return dll_; }

private:
    std::wstring dll_;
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

    EXPECT_FALSE(webview2::createHost(options)) << "no runtime installed";

    scratch::Dir dir;
    RegisteredRuntime runtime(dir);
    for (const wchar_t *mode : {L"refuse", L"fail", L"environment"}) {
        behave(mode);
        EXPECT_FALSE(webview2::createHost(options)) << text::narrow(mode);
    }
    EXPECT_EQ(recordOf(runtime.dll()).calls, 3) << "every attempt reached the runtime";
    EXPECT_EQ(recordOf(runtime.dll()).dataFolder, L"C:\\data");
}

TEST_F(Creation, TheRuntimeTakesItsDLLsFromItsOwnFolderOnly) {
    scratch::Dir dir;
    const std::string runtime = dir / "EmbeddedBrowserWebView.dll";
    ASSERT_TRUE(CopyFileW(besideTest("fake_dependent_runtime.dll").c_str(),
                          text::widen(runtime).c_str(), FALSE));
    // The DLL the runtime needs lies beside this program and in the current folder, where a
    // look-alike would lie in the pocket edition's library; not beside the runtime.
    const std::string dependency = "fake_runtime_dependency.dll";
    scratch::Dir current;
    ASSERT_TRUE(CopyFileW(besideTest(dependency.c_str()).c_str(),
                          text::widen(current / dependency).c_str(), FALSE));
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(text::widen(current.path()).c_str());

    EXPECT_FALSE(createEnvironment(text::widen(runtime), L"C:\\data", L""));
    EXPECT_EQ(GetModuleHandleW(text::widen(runtime).c_str()), nullptr)
        << "the runtime loaded with a DLL from outside its folder";

    ASSERT_TRUE(CopyFileW(besideTest(dependency.c_str()).c_str(),
                          text::widen(dir / dependency).c_str(), FALSE));
    EXPECT_FALSE(createEnvironment(text::widen(runtime), L"C:\\data", L""));
    const HMODULE loaded = GetModuleHandleW(text::widen(runtime).c_str());
    EXPECT_NE(loaded, nullptr) << "the runtime's own folder is searched";
    SetCurrentDirectoryW(before);
    if (loaded != nullptr) {
        FreeLibrary(loaded);
    }
}

} // namespace
} // namespace webview2
