/*
 * Builds the name lookup from the families' tables, storing pointers to their rows, so those
 * tables must outlive the map.
 */
#include "ops/op_table.h"

#include <stdexcept>
#include <string>

opTable makeOpTable(std::initializer_list<std::span<const op>> families) {
    opTable byName;
    for (const std::span<const op> family : families) {
        for (const op &row : family) {
            if (!byName.emplace(row.name, &row).second) {
                throw std::logic_error("two rows of the op table answer " + std::string(row.name));
            }
        }
    }
    return byName;
}
