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

// The named error "name: message", each %s of message filled with the next argument.
std::string fail(std::string_view name, std::string_view message,
                 std::initializer_list<std::string_view> args = {});

// A text field: its text when the value is a JSON string, else the empty text.
std::string field(const pageRequest &request, std::string_view name);

// A flag field: on only for the JSON value true.
bool flag(const pageRequest &request, std::string_view name);
