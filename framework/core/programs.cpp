/*
 * Keeps the factory programs in the order added and switches between them by writing their values
 * through the ordinary parameter path.
 */
#include <algorithm>
#include <utility>

#include "framework/core/plugin.h"

namespace vorn {

void Plugin::addProgram(const char* name, std::vector<float> values) {
    programs.push_back(Program{name, std::move(values)});
}

void Plugin::setProgram(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(programs.size())) return;
    currentProgram = index;
    const std::vector<float>& values = programs[static_cast<size_t>(index)].values;
    // Three values for five parameters set indices 0 to 2 and leave 3 and 4 as they were; surplus
    // values are ignored.
    const size_t count = std::min(parameters.size(), values.size());
    for (size_t i = 0; i < count; ++i) setParameterPlain(static_cast<int32_t>(i), values[i]);
    // Comes last, so the request is published after the new values.
    requestReset();
}

}  // namespace vorn
