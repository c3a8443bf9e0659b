// The steps of the jobs' owner that its tests reach.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The id form of 8 bytes: two digits per byte, high half first, in the bytes' order.
std::string hexID(const std::array<std::uint8_t, 8> &bytes);
