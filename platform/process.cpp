#include "platform/process.h"

#include "platform/cmdline.h"
#include "platform/text.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace process {
namespace {

// Every pipe read and write is a round trip through the system (under Wine through its server),
// so a big pipe buffer and big reads keep a fast-writing tool from waiting on the copying thread.
constexpr DWORD pipeBufferSize = 1 << 20;
constexpr DWORD copyChunkSize = 256 * 1024;

// The child's end can be inherited, the parent's end cannot.
struct pipeEnds {
    ownedHandle parentRead;
    ownedHandle childWrite;
};

sysResult<pipeEnds> outputPipe(std::string_view program) {
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                .lpSecurityDescriptor = nullptr,
                                .bInheritHandle = TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, pipeBufferSize)) {
        return std::unexpected(sysError("pipe", program, GetLastError()));
    }
    pipeEnds ends{ownedHandle(read), ownedHandle(write)};
    if (!SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) {
        return std::unexpected(sysError("pipe", program, GetLastError()));
    }
    return ends;
}

sysResult<ownedHandle> nullInput() {
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                .lpSecurityDescriptor = nullptr,
                                .bInheritHandle = TRUE};
    ownedHandle h(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
    if (!h) {
        return std::unexpected(sysError("open", "NUL", GetLastError()));
    }
    return h;
}

// Copies a stream until the child's side is closed by every process holding it.
sysResult<> copyStream(HANDLE from, const streamWriter &to, std::string_view stream) {
    std::vector<char> buffer(copyChunkSize);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(from, buffer.data(), copyChunkSize, &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE) {
                return {};
            }
            return std::unexpected(sysError("read", stream, code));
        }
        if (n > 0 && to(std::string_view(buffer.data(), n)) != n) {
            return std::unexpected(opError("write", stream, "short write"));
        }
    }
}

std::thread copyThread(ownedHandle from, const streamWriter &to, std::string_view stream,
                       std::optional<systemError> &failure) {
    return std::thread([pipe = std::move(from), &to, stream, &failure] {
        if (auto copied = copyStream(pipe.get(), to, stream); !copied) {
            failure = copied.error();
        }
    });
}

// A job holding the program and every process it starts, so that terminate reaches them all.
// It has no kill-on-close limit: a tool still running when this process ends runs on to its end.
sysResult<ownedHandle> treeJob(std::string_view program) {
    ownedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return std::unexpected(sysError("start", program, GetLastError()));
    }
    return job;
}

// The one attribute of a start: the handles the program inherits, and no others. A tool may
// outlive this process, and must not keep open what it was never given (our own standard
// output, another tool's pipes).
class inheritedOnly {
public:
    explicit inheritedOnly(std::array<HANDLE, 3> handles) : handles_(handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list_ = list;
            if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           handles_.data(), sizeof handles_, nullptr, nullptr)) {
                DeleteProcThreadAttributeList(list_);
                list_ = nullptr;
            }
        }
    }
    inheritedOnly(const inheritedOnly &) = delete;
    inheritedOnly &operator=(const inheritedOnly &) = delete;
    ~inheritedOnly() {
        if (list_) {
            DeleteProcThreadAttributeList(list_);
        }
    }

    // Null when the list could not be made.
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::array<HANDLE, 3> handles_; // the list refers to them until it is deleted
    std::vector<std::byte> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

bool holdsNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

// A NUL would cut the command line short, so the program would not see its arguments unchanged.
bool holdsNul(const std::string &program, const std::vector<std::string> &args,
              const std::string &dir) {
    if (holdsNul(program) || holdsNul(dir)) {
        return true;
    }
    for (const std::string &arg : args) {
        if (holdsNul(arg)) {
            return true;
        }
    }
    return false;
}

} // namespace

childCommand::~childCommand() {
    if (stdoutCopy_.joinable()) {
        stdoutCopy_.join();
    }
    if (stderrCopy_.joinable()) {
        stderrCopy_.join();
    }
}

sysResult<> childCommand::start() {
    if (holdsNul(program, args, dir)) {
        return std::unexpected(sysError("start", program, ERROR_INVALID_PARAMETER));
    }
    auto input = nullInput();
    if (!input) {
        return std::unexpected(input.error());
    }
    auto out = outputPipe(program);
    if (!out) {
        return std::unexpected(out.error());
    }
    auto err = outputPipe(program);
    if (!err) {
        return std::unexpected(err.error());
    }
    const inheritedOnly inherited({input->get(), out->childWrite.get(), err->childWrite.get()});
    if (!inherited.get()) {
        return std::unexpected(sysError("start", program, GetLastError()));
    }
    STARTUPINFOEXW info{};
    info.StartupInfo = startup;
    info.StartupInfo.cb = sizeof(info);
    info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = input->get();
    info.StartupInfo.hStdOutput = out->childWrite.get();
    info.StartupInfo.hStdError = err->childWrite.get();
    info.lpAttributeList = inherited.get();
    const std::wstring application = text::widen(program);
    std::wstring commandLine = text::widen(cmdline::build(program, args));
    const std::wstring folder = text::widen(dir);
    auto job = treeJob(program);
    if (!job) {
        return std::unexpected(job.error());
    }
    // Suspended until it is in the job, so that nothing it starts can escape the job.
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        creationFlags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, &started)) {
        return std::unexpected(sysError("start", program, GetLastError()));
    }
    ownedHandle process(started.hProcess);
    const ownedHandle thread(started.hThread);
    if (!AssignProcessToJobObject(job->get(), process.get()) ||
        ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD code = GetLastError();
        TerminateProcess(process.get(), 1);
        return std::unexpected(sysError("start", program, code));
    }
    process_ = std::move(process);
    job_ = std::move(*job);
    stdoutCopy_ = copyThread(std::move(out->parentRead), stdoutWriter, "stdout", stdoutFailure_);
    stderrCopy_ = copyThread(std::move(err->parentRead), stderrWriter, "stderr", stderrFailure_);
    return {};
}

sysResult<DWORD> childCommand::wait() {
    const bool waited = WaitForSingleObject(process_.get(), INFINITE) == WAIT_OBJECT_0;
    const DWORD waitCode = GetLastError();
    stdoutCopy_.join();
    stderrCopy_.join();
    if (!waited) {
        return std::unexpected(sysError("wait", program, waitCode));
    }
    for (const std::optional<systemError> *failure : {&stdoutFailure_, &stderrFailure_}) {
        if (*failure) {
            return std::unexpected(**failure);
        }
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) {
        return std::unexpected(sysError("wait", program, GetLastError()));
    }
    return code;
}

void childCommand::terminate(UINT code) const {
    if (job_) {
        TerminateJobObject(job_.get(), code);
    }
}

} // namespace process
