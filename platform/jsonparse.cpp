#include "platform/jsonparse.h"

namespace jsonparse {

std::string tooDeepText() {
    return "JSON nested deeper than " + std::to_string(maxDepth) + " levels";
}

} // namespace jsonparse
