// Every error text the tool ops give the page.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "ops/library.h"

namespace toolErrors {

struct named {
    std::string_view name;
    std::string_view message;

    std::string operator()(std::initializer_list<std::string_view> args = {}) const {
        return fail(name, message, args);
    }
};

inline constexpr named unknownTool{"SecurityError", "unknown tool"};
// %s: the refused argument as the page sent it.
inline constexpr named outside{"SecurityError", "%s is outside the Reelkeep folder"};
// %s: the executable's file name.
inline constexpr named missing{"NotFoundError", "tools/bin/%s is missing"};
inline constexpr named noSuchJob{"NotFoundError", "no such job"};

} // namespace toolErrors
