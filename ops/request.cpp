/*
 * Turns named errors into the page's text and reads typed request fields, treating a missing field
 * like one of the wrong type.
 */
#include "ops/request.h"

#include "platform/text.h"

// notFound with "a.txt" gives "NotFoundError: a.txt not found".
std::string pageError::text(std::initializer_list<std::string_view> args) const {
    std::string error(name);
    error += ": ";
    error += text::format(message, args);
    return error;
}

std::string field(const pageRequest &request, std::string_view name) {
    const auto it = request.find(std::string(name));
    if (it == request.end() || !it->second.is_string()) {
        return {};
    }
    return it->second.get<std::string>();
}

bool flag(const pageRequest &request, std::string_view name) {
    const auto it = request.find(std::string(name));
    return it != request.end() && it->second.is_boolean() && it->second.get<bool>();
}
