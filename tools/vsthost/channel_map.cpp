/*
 * Chooses once, from the two channel counts, how file channels reach the plug-in's inputs, and
 * bases the report text, the loss test and the sample copying on that choice. deinterleave()
 * spreads interleaved frames over one buffer per input, and interleave() does the reverse for a
 * set of channel buffers. Neither allocates, so callers supply buffers large enough for the frames
 * they pass.
 */
#include "tools/vsthost/channel_map.h"

#include <algorithm>

namespace vsthost {

namespace {

std::string count(int32_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

InputMapping::InputMapping(int32_t fileChannels, int32_t pluginInputs)
    : fileChannels_(fileChannels), pluginInputs_(pluginInputs) {
    // The order of the tests matters: one channel to one input is caught here before the mono
    // cases. With no inputs, a mono file lands in monoToAll and a stereo file in byIndex, so both
    // kinds have to cope with zero inputs.
    if (fileChannels == pluginInputs)
        kind_ = Kind::oneToOne;
    else if (fileChannels == 1)
        kind_ = Kind::monoToAll;
    else if (pluginInputs == 1)
        kind_ = Kind::averageToMono;
    else
        kind_ = Kind::byIndex;
}

std::string InputMapping::description() const {
    switch (kind_) {
        case Kind::oneToOne:
            return count(fileChannels_, "channel") + " to " + count(pluginInputs_, "input") + ", one to one";
        case Kind::monoToAll:
            return pluginInputs_ == 0 ? "the plug-in has no inputs: the input file sets the length only"
                                      : "mono file to every one of " + count(pluginInputs_, "input");
        case Kind::averageToMono:
            return count(fileChannels_, "channel") + " mixed down (average) to the plug-in's mono input";
        case Kind::byIndex:
            if (pluginInputs_ == 0) return "the plug-in has no inputs: the input file sets the length only";
            if (fileChannels_ < pluginInputs_)
                return count(fileChannels_, "channel") + " to the first inputs of " + count(pluginInputs_, "input") +
                       ", the others silent";
            return "the first " + count(pluginInputs_, "channel") + " of " + std::to_string(fileChannels_) + " to " +
                   count(pluginInputs_, "input") + ", the others unused";
    }
    return {};
}

bool InputMapping::isLossy() const {
    // byIndex is reached only with unequal counts, so a channel is dropped or an input stays
    // silent.
    return kind_ == Kind::byIndex || (kind_ == Kind::monoToAll && pluginInputs_ == 0);
}

void InputMapping::deinterleave(const float* interleaved, int64_t frames, float* const* inputs) const {
    const int32_t stride = fileChannels_;
    switch (kind_) {
        case Kind::oneToOne:
        case Kind::byIndex:
            for (int32_t input = 0; input < pluginInputs_; ++input) {
                float* out = inputs[input];
                if (input >= fileChannels_) {
                    // Without the fill, an input past the file's last channel would play whatever
                    // its buffer held before.
                    std::fill(out, out + frames, 0.0f);
                    continue;
                }
                // With two file channels, frame 3 of input 1 is read from index 3 * 2 + 1 = 7.
                for (int64_t i = 0; i < frames; ++i) out[i] = interleaved[i * stride + input];
            }
            break;
        case Kind::monoToAll:
            for (int32_t input = 0; input < pluginInputs_; ++input)
                std::copy(interleaved, interleaved + frames, inputs[input]);
            break;
        case Kind::averageToMono: {
            // Dividing by the channel count keeps the mix within the range of its sources: 0.6 and
            // 0.2 give 0.4. The count must not be zero.
            const float scale = 1.0f / static_cast<float>(fileChannels_);
            float* out = inputs[0];
            for (int64_t i = 0; i < frames; ++i) {
                float sum = 0.0f;
                for (int32_t c = 0; c < stride; ++c) sum += interleaved[i * stride + c];
                out[i] = sum * scale;
            }
            break;
        }
    }
}

void interleave(const float* const* buffers, int32_t channels, int64_t frames, float* interleaved) {
    for (int32_t channel = 0; channel < channels; ++channel) {
        const float* in = buffers[channel];
        for (int64_t i = 0; i < frames; ++i) interleaved[i * channels + channel] = in[i];
    }
}

}  // namespace vsthost
