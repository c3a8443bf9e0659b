// A DLL that the stand-in runtime fake_dependent_runtime.dll imports, for tests of where the
// runtime's own DLLs are looked for.
extern "C" __declspec(dllexport) int fakeRuntimeDependency() {
    return 1;
}
