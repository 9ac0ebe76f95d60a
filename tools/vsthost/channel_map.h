// How the channels of an input file meet the plug-in's inputs, and the
// interleaving between file frames and the plug-in's channel buffers.
#pragma once

#include <cstdint>
#include <string>

namespace vsthost {

class InputMapping {
public:
    // Equal counts go one to one; a mono file feeds every input; a file with
    // more channels than a mono plug-in is mixed down to their average; other
    // counts go channel by channel, extra inputs silent, extra channels unused.
    InputMapping(int32_t fileChannels, int32_t pluginInputs);

    // "mono file to both inputs", for the render report.
    std::string description() const;
    // True when the mapping loses or invents signal (told to the user).
    bool isLossy() const;

    // Fills `frames` samples of every plug-in input from interleaved frames.
    void deinterleave(const float* interleaved, int64_t frames, float* const* inputs) const;

private:
    enum class Kind { oneToOne, monoToAll, averageToMono, byIndex };
    int32_t fileChannels_;
    int32_t pluginInputs_;
    Kind kind_;
};

// Interleaves `frames` samples of `channels` buffers into one frame array.
void interleave(const float* const* buffers, int32_t channels, int64_t frames, float* interleaved);

}  // namespace vsthost
