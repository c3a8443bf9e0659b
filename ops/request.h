// A page request and its answer: what every op reads and gives back.
#pragma once

#include "platform/jsonparse.h"

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

// A page request: field names to decoded JSON values.
using pageRequest = json::object_t;

// One value for the page, or one error whose text the page receives as the rejection.
using pageAnswer = std::expected<json, std::string>;

// A named error, the one form of every refusal an op gives the page (ops/page_errors.h lists
// them): the page's promise rejects with "name: message", each %s of message filled with the
// next argument.
struct pageError {
    std::string_view name;
    std::string_view message;

    std::string text(std::initializer_list<std::string_view> args = {}) const;

    // The error as an op's answer.
    std::unexpected<std::string>
    operator()(std::initializer_list<std::string_view> args = {}) const {
        return std::unexpected(text(args));
    }
};

// A text field: its text when the value is a JSON string, else the empty text.
std::string field(const pageRequest &request, std::string_view name);

// A flag field: on only for the JSON value true.
bool flag(const pageRequest &request, std::string_view name);
