#include "platform/recycle.h"

#include "platform/detail/recycle.h"
#include "support/delete_only_operation.h"
#include "support/registered_file_operation.h"
#include "support/scoped_variable.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A file operation of our own standing in for the shell's: it deletes its one item when the
// sink lets it, telling the sink the transfer flags the shell would give that item.
class standInOperation final : public deleteOnlyOperation {
public:
    explicit standInOperation(DWORD itemFlags) : itemFlags_(itemFlags) {}

    bool deleted = false;
    DWORD flags = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Advise(fileOperationSink *sink, DWORD *cookie) override {
        sink->AddRef();
        sink_ = sink;
        *cookie = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        if (cookie != 7 || sink_ == nullptr) {
            return E_INVALIDARG;
        }
        sink_->Release();
        sink_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD given) override {
        flags = given;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteItem(IUnknown *item, fileOperationSink *) override {
        item_ = item;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PerformOperations() override {
        sink_->StartOperations();
        const HRESULT verdict = sink_->PreDeleteItem(itemFlags_, item_);
        aborted_ = FAILED(verdict);
        deleted = !aborted_;
        sink_->PostDeleteItem(itemFlags_, item_, verdict, nullptr);
        sink_->FinishOperations(verdict);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL *aborted) override {
        *aborted = aborted_;
        return S_OK;
    }

private:
    DWORD itemFlags_;
    fileOperationSink *sink_ = nullptr;
    IUnknown *item_ = nullptr;
    BOOL aborted_ = FALSE;
};

// The shell marks an item it will put into the Recycle Bin with TSF_DELETE_RECYCLE_IF_POSSIBLE
// (0x80); an item without it (no bin on the drive, too big for the bin) would be destroyed.
TEST(RecycleThrough, LetsThroughOnlyAnItemTheShellWillRecycle) {
    struct recycleCase {
        const char *name;
        DWORD itemFlags;
        bool recycled;
    };
    for (const recycleCase &c : {recycleCase{"to be recycled", 0x80, true},
                                 recycleCase{"to be recycled, among other flags", 0x82, true},
                                 recycleCase{"to be destroyed", 0, false},
                                 recycleCase{"to be destroyed, among other flags", 0x40, false}}) {
        standInOperation op(c.itemFlags);

        EXPECT_EQ(recycleThrough(op, nullptr), c.recycled) << c.name;

        EXPECT_EQ(op.deleted, c.recycled) << c.name;
        // Silent, no questions, recycle on delete, stop at the first failure.
        EXPECT_EQ(op.flags, 0x00180454u) << c.name;
    }
}

// A folder either goes to the bin whole or stays whole: under Wine, whose shell answers
// E_NOTIMPL for deletes, it stays.
TEST(Recycle, SendsAFolderToTheBinOrKeepsItComplete) {
    scratch::Dir dir;
    const std::string folder = dir / "Reelkeep";
    scratch::put(folder + "\\video\\Match.mp4", "match");
    scratch::put(folder + "\\desktop.ini", "litter");

    const bool recycled = recycle(folder);

    EXPECT_EQ(scratch::exists(folder), !recycled);
    if (!recycled) {
        EXPECT_EQ(scratch::get(folder + "\\video\\Match.mp4"), "match");
        EXPECT_EQ(scratch::get(folder + "\\desktop.ini"), "litter");
    }
}

// The shell's own file operation, as a user's Windows has it, stood in for by ours: the flags
// the program asks with and what the shell tells its sink of the folder decide where it goes.
TEST(Recycle, GoesThroughTheShellToTheBinOnlyWhereTheShellWillRecycle) {
    struct shellCase {
        const char *name;
        std::optional<std::string> binBytes;
        bool recycled;
        const char *logged;
    };
    wchar_t self[MAX_PATH];
    const std::wstring tests(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const registeredFileOperation shell(tests.substr(0, tests.rfind(L'\\')) +
                                        L"\\fake_file_operation.dll");
    ASSERT_TRUE(shell.ok());
    for (const shellCase &c : {shellCase{"room in the bin", std::nullopt, true, "0x80 recycled"},
                               shellCase{"too big for the bin", "8", false, "0x0 aborted"}}) {
        scratch::Dir dir;
        const std::string folder = dir / "Reelkeep";
        scratch::put(folder + "\\video\\Match.mp4", "match");
        scratch::put(folder + "\\desktop.ini", "litter");
        scratch::folder(dir / "Bin");
        const scopedVariable bin(L"FAKE_FILE_OPERATION_BIN", dir / "Bin");
        const scopedVariable bound(L"FAKE_FILE_OPERATION_BIN_BYTES", c.binBytes);
        const scopedVariable log(L"FAKE_FILE_OPERATION_LOG", dir / "shell.log");

        EXPECT_EQ(recycle(folder), c.recycled) << c.name;

        // Silent, no questions, recycle on delete, stop at the first failure.
        EXPECT_EQ(scratch::get(dir / "shell.log"),
                  "flags 0x180454\ndelete " + folder + " " + c.logged + "\n")
            << c.name;
        const std::string kept = c.recycled ? dir / "Bin\\Reelkeep" : folder;
        EXPECT_EQ(scratch::get(kept + "\\video\\Match.mp4"), "match") << c.name;
        EXPECT_EQ(scratch::get(kept + "\\desktop.ini"), "litter") << c.name;
        EXPECT_EQ(scratch::exists(folder), !c.recycled) << c.name;
        EXPECT_EQ(scratch::exists(dir / "Bin\\Reelkeep"), c.recycled) << c.name;
    }
}

TEST(Recycle, MissingPathChangesNothing) {
    scratch::Dir dir;
    scratch::put(dir / "keep.txt", "keep");
    EXPECT_FALSE(recycle(dir / "gone"));
    EXPECT_TRUE(scratch::exists(dir / "keep.txt"));
}

// A path holding a NUL names no one item: cut at the NUL, it would name another.
TEST(Recycle, PathHoldingNulDeletesNothing) {
    scratch::Dir dir;
    scratch::folder(dir / "first");
    scratch::folder(dir / "second");
    EXPECT_FALSE(recycle(dir / "first" + '\0' + (dir / "second")));
    EXPECT_TRUE(scratch::exists(dir / "first"));
    EXPECT_TRUE(scratch::exists(dir / "second"));
}

} // namespace
