// The stand-in file operation (tests/support/fake_file_operation.cpp) registered as the shell's
// file operation class of the build's Wine prefix, for as long as this lives. Wine's COM reads
// only the machine's classes, not the user's, so the stand-in takes the place of Wine's own
// server there, which is put back at the end. A program that asks for the class meanwhile
// without naming a bin for the stand-in is told of every item that it cannot be recycled, so it
// deletes nothing, as with Wine's own, which cannot delete at all.
#pragma once

#include <string>

#include <windows.h>

class registeredFileOperation {
public:
    explicit registeredFileOperation(const std::wstring &dll) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, serverKey, 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS) {
            return;
        }
        wasThere_ = read(nullptr, was_) && read(L"ThreadingModel", wasModel_);
        ok_ = write(nullptr, dll) && write(L"ThreadingModel", L"Apartment");
    }
    ~registeredFileOperation() {
        if (key_ == nullptr) {
            return;
        }
        if (wasThere_) {
            write(nullptr, was_);
            write(L"ThreadingModel", wasModel_);
        } else {
            RegDeleteValueW(key_, nullptr);
        }
        RegCloseKey(key_);
    }
    registeredFileOperation(const registeredFileOperation &) = delete;
    registeredFileOperation &operator=(const registeredFileOperation &) = delete;

    // Whether the stand-in is registered.
    bool ok() const { return ok_; }

private:
    static constexpr wchar_t serverKey[] =
        L"Software\\Classes\\CLSID\\{3AD05575-8857-4850-9277-11B85BDB8E09}\\InprocServer32";

    bool read(const wchar_t *name, std::wstring &value) const {
        wchar_t text[MAX_PATH * 2] = {};
        DWORD size = sizeof text - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return false;
        }
        value = text;
        return true;
    }
    bool write(const wchar_t *name, const std::wstring &value) const {
        return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    }

    HKEY key_ = nullptr;
    std::wstring was_;
    std::wstring wasModel_;
    bool wasThere_ = false;
    bool ok_ = false;
};
