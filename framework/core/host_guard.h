// The guard every binding puts between a host and the plug-in: no exception
// crosses into a host (a C caller cannot take one), and a block that could
// not be rendered is silence rather than whatever the buffers held.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/core/plugin.h"

namespace vorn {

// Any thread, the caller's: `operation`'s result, or `failure` when it throws.
template <typename Result, typename Operation>
Result guarded(Result failure, Operation&& operation) noexcept {
    try {
        return std::forward<Operation>(operation)();
    } catch (...) { return failure; }
}

// Any thread, the caller's: runs `operation`; an exception ends it, unseen.
template <typename Operation>
void guarded(Operation&& operation) noexcept {
    try {
        std::forward<Operation>(operation)();
    } catch (...) {}
}

// Audio thread: runs `block` (a binding's block, the block frame and what its
// format adds around it). If it throws (an instance never prepared prepares
// in its first block, and that can run out of memory), the block's
// `numFrames` frames are silence in every output, and the next block tries
// again.
template <typename Block>
void guardedBlock(const Plugin& plugin, float** outputs, int32_t numFrames, Block&& block) noexcept {
    try {
        std::forward<Block>(block)();
    } catch (...) { plugin.silenceOutputs(outputs, numFrames); }
}

}  // namespace vorn
