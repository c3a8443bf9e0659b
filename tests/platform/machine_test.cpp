/*
 * Checks that the machine ID has the shape of a GUID and that registryText gives out string values
 * only. The registry tests write values of chosen types under a key of their own and read them
 * back through it; SetUp creates the key and TearDown deletes it around each test.
 */
#include "platform/detail/machine.h"
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

TEST(MachineID, AnswersAGuid) {
    const std::regex guid("[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}");
    const std::string id = machineID();
    EXPECT_TRUE(std::regex_match(id, guid)) << id;
}

// A key of the test's own under HKEY_CURRENT_USER, deleted afterwards.
class RegistryText : public testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test programs that run at the same time out of each other's keys.
        key_ = L"Software\\Reelkeep tests\\" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &handle_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(handle_);
        RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    }

    void set(const wchar_t *name, DWORD type, const std::vector<BYTE> &data) {
        ASSERT_EQ(
            RegSetValueExW(handle_, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
    }
    void setText(const wchar_t *name, DWORD type, std::wstring_view units) {
        const auto *bytes = reinterpret_cast<const BYTE *>(units.data());
        set(name, type, std::vector<BYTE>(bytes, bytes + units.size() * sizeof(wchar_t)));
    }
    std::optional<std::string> read(const wchar_t *name) {
        return registryText(HKEY_CURRENT_USER, key_, name);
    }

    std::wstring key_;
    HKEY handle_ = nullptr;
};

TEST_F(RegistryText, ReadsStringsAsStored) {
    using namespace std::literals;
    // The sv suffix keeps the length as written: a \0 in the literal is part of the value, the
    // implicit terminator is not. "unterminated" is therefore passed as three units, six bytes.
    setText(L"sz", REG_SZ, L"0f1e2d3c-aaaa\0"sv);
    setText(L"expand", REG_EXPAND_SZ, L"%SystemRoot%\\x\0"sv);
    setText(L"unterminated", REG_SZ, L"abc"sv);
    setText(L"twoStrings", REG_SZ, L"first\0second\0"sv);
    setText(L"empty", REG_SZ, L""sv);
    setText(L"nonAscii", REG_SZ, L"Vid\u00e9o\0"sv);
    EXPECT_EQ(read(L"sz"), "0f1e2d3c-aaaa");
    EXPECT_EQ(read(L"expand"), "%SystemRoot%\\x");
    EXPECT_EQ(read(L"unterminated"), "abc");
    // Reading ends at the first NUL, so the second string is dropped.
    EXPECT_EQ(read(L"twoStrings"), "first");
    EXPECT_EQ(read(L"empty"), "");
    EXPECT_EQ(read(L"nonAscii"), "Vid\xC3\xA9o");
}

TEST_F(RegistryText, AnythingButAStringIsNone) {
    using namespace std::literals;
    set(L"dword", REG_DWORD, {1, 0, 0, 0});
    set(L"binary", REG_BINARY, {'a', 0, 'b', 0, 0, 0});
    setText(L"multi", REG_MULTI_SZ, L"a\0b\0\0"sv);
    EXPECT_EQ(read(L"dword"), std::nullopt);
    // These bytes would read as "ab" in UTF-16, so it is the type that rules them out. None is
    // also distinct from the empty string that an empty REG_SZ gives.
    EXPECT_EQ(read(L"binary"), std::nullopt);
    EXPECT_EQ(read(L"multi"), std::nullopt);
    EXPECT_EQ(read(L"missing"), std::nullopt);
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, key_ + L"\\no such key", L"sz"), std::nullopt);
}

} // namespace
