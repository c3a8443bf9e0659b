#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

// A variable of the test's own, removed afterwards.
class Environment : public testing::Test {
protected:
    void TearDown() override { SetEnvironmentVariableW(L"REELKEEP_ENV_TEST", nullptr); }
    static void set(const std::wstring &value) {
        ASSERT_TRUE(SetEnvironmentVariableW(L"REELKEEP_ENV_TEST", value.c_str()));
    }
};

TEST_F(Environment, ReadsAValueByItsNameInAnyCase) {
    set(L"D:\\Bibliothek \u00e9t\u00e9");
    EXPECT_EQ(environment("reelkeep_env_test"), "D:\\Bibliothek \xC3\xA9t\xC3\xA9");
}

// Values reach 32767 characters; a reader with a fixed buffer would cut them.
TEST_F(Environment, ReadsAValueLongerThanAPath) {
    set(std::wstring(5000, L'x'));
    EXPECT_EQ(environment("REELKEEP_ENV_TEST"), std::string(5000, 'x'));
}

TEST_F(Environment, UnsetAndUnnameableVariablesAreEmpty) {
    EXPECT_EQ(environment("REELKEEP_ENV_TEST"), "");
    set(L"value");
    EXPECT_EQ(environment(std::string("REELKEEP_ENV_TEST\0X", 19)), "");
}

} // namespace
