// The engine's refusals a front end names in messages of its own (each code is also the id
// of its text), so a front end needs no engine header to name them.
#pragma once

namespace DataMan {

constexpr int REFUSED_NO_RIGHT = 11101;      // ENGINE_NO_RIGHT
constexpr int REFUSED_NO_DIRECTORY = 11441;  // ENGINE_NO_DIRECTORY
constexpr int REFUSED_NO_PACK = 11442;       // ENGINE_NO_PACK

}  // namespace DataMan
