// A stand-in runtime DLL that cannot load without fake_runtime_dependency.dll, as the real
// runtime needs DLLs of its own folder.
extern "C" __declspec(dllimport) int fakeRuntimeDependency();

extern "C" __declspec(dllexport) int fakeDependentRuntime() {
    return fakeRuntimeDependency();
}
