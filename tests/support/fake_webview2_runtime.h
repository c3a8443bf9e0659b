// What the stand-in runtime DLL (fake_webview2_runtime.cpp) records of the calls it gets.
#pragma once

#include "host/webview2_com.h"

#include <string>

struct FakeRuntimeRecord {
    int calls = 0;
    bool flag = false;
    std::int32_t kind = -1;
    std::wstring dataFolder;
    std::wstring arguments;
    std::wstring language; // "(null)" for no text at all
    std::wstring targetVersion;
    HRESULT handlerAnswersItsIid = E_FAIL;
    HRESULT handlerRefusesOthers = S_OK;
    int environmentQueries = 0;
    int controllerRequests = 0;
};

// The DLL's export that hands out its record.
using FakeRecordFn = FakeRuntimeRecord *(*)();
constexpr char fakeRecordExport[] = "fakeRecord";
