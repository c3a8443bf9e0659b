// Wine calls every drive NTFS: a test of what another file system refuses names its volumes'
// file system itself, for as long as the object lives.
#pragma once

#include "platform/volumes.h"

#include <optional>
#include <string>
#include <string_view>

class namedFileSystem {
public:
    explicit namedFileSystem(std::string name) {
        volumes::nameFileSystems([name = std::move(name)](std::string_view) {
            return std::optional<std::string>(name);
        });
    }
    ~namedFileSystem() { volumes::nameFileSystems({}); }
    namedFileSystem(const namedFileSystem &) = delete;
    namedFileSystem &operator=(const namedFileSystem &) = delete;
};
