/*
 * Checks that the owners of Windows handles and registry keys close what they hold exactly once:
 * on drop, on replacement and on an explicit close, but not after a move or a release. The tests
 * keep the raw value beside the owner and ask the system whether it is still open. For keys an
 * event tells of the closing, because a closed key's value may be given out again.
 */
#include "platform/handle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

HANDLE newEvent() {
    // Manual reset and unset at first: looking at the event with a wait must not clear it.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

bool isOpen(HANDLE h) {
    DWORD flags = 0;
    // The call fails for a closed value, so the answer holds only while no newer handle has
    // received the same one.
    return GetHandleInformation(h, &flags) != 0;
}

TEST(OwnedHandle, ClosesWhatItOwnsOnceWhenDropped) {
    const HANDLE raw = newEvent();
    ASSERT_NE(raw, nullptr);
    {
        ownedHandle first(raw);
        ownedHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
        ownedHandle third;
        third = std::move(second);
        EXPECT_TRUE(isOpen(raw)) << "a moved-from owner closed the handle";
    }
    EXPECT_FALSE(isOpen(raw));
}

TEST(OwnedHandle, ReplacingOrAssigningClosesTheFormerHandle) {
    const HANDLE first = newEvent();
    const HANDLE second = newEvent();
    const HANDLE third = newEvent();
    ownedHandle owner(first);
    owner.reset(second);
    EXPECT_FALSE(isOpen(first));
    owner = ownedHandle(third);
    EXPECT_FALSE(isOpen(second));
    EXPECT_EQ(owner.get(), third);
}

TEST(OwnedHandle, NullAndInvalidBothMeanNone) {
    // Windows calls differ in how they report failure: CreateEventW gives null, CreateFileW gives
    // INVALID_HANDLE_VALUE.
    for (const HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        ownedHandle owner(none);
        EXPECT_FALSE(owner);
        EXPECT_TRUE(owner.close());
    }
}

TEST(OwnedHandle, ReleaseKeepsTheHandleOpenAndCloseReportsOnce) {
    ownedHandle owner(newEvent());
    const HANDLE kept = owner.release();
    EXPECT_FALSE(owner);
    EXPECT_TRUE(isOpen(kept));
    owner.reset(kept);
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(isOpen(kept));
    EXPECT_TRUE(owner.close()) << "a second close found a handle";
}

bool isOpen(HKEY key) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// An event set once key's handle is closed: a change notification waiting on a handle ends
// with it. Unlike a look at the value, it cannot be fooled by the value being handed out again.
ownedHandle closureOf(HKEY key) {
    ownedHandle closed(newEvent());
    // The final TRUE makes the call return at once and signal the event later; with FALSE it would
    // block here.
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, closed.get(), TRUE),
              ERROR_SUCCESS);
    return closed;
}

bool isSet(const ownedHandle &event) {
    // A timeout of zero asks for the state without waiting.
    return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

TEST(OwnedKey, ClosesOnDropAndBeforeReceivingAnother) {
    HKEY first = nullptr;
    ownedHandle lastClosed;
    {
        ownedKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.receive()),
                  ERROR_SUCCESS);
        const ownedHandle firstClosed = closureOf(key.get());
        ASSERT_FALSE(isSet(firstClosed));
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.receive()),
                  ERROR_SUCCESS);
        // The key opened next may get the closed key's value, so only the notification tells.
        EXPECT_TRUE(isSet(firstClosed));
        first = key.get();
        lastClosed = closureOf(first);
        // Declared inside the block, so the key closes at its end, while lastClosed outside lives
        // on to tell.
        const ownedKey moved(std::move(key));
        EXPECT_EQ(key.get(), nullptr);
        EXPECT_TRUE(isOpen(first));
        EXPECT_FALSE(isSet(lastClosed));
    }
    EXPECT_FALSE(isOpen(first));
    EXPECT_TRUE(isSet(lastClosed));
}

} // namespace
