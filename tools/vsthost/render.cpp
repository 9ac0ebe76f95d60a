/*
 * Drives a plug-in over a whole audio file in two loops, first with the file's blocks and then
 * with silence. Each block goes from interleaved file frames to per-channel buffers, through the
 * plug-in and back to interleaved frames for the sink. The sink's answer ends the silent loop, and
 * its totals fill most of the result. The running frame count `processed` ties both loops
 * together, so the host's position carries on from input into tail.
 */
#include "tools/vsthost/render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/vsthost/channel_map.h"
#include "tools/vsthost/errors.h"

namespace vsthost {

namespace {

// A latency past this is not believed (and not compensated).
constexpr double kMaxLatencySeconds = 10.0;

// Channel buffers in one allocation, with the pointer array a plug-in takes.
class ChannelBuffers {
public:
    // A count of zero still gets one channel, so a plug-in without inputs is handed a real buffer.
    // With 2 channels of 512 frames the pointers stand at samples 0 and 512 of the store, which
    // must not be resized afterwards.
    ChannelBuffers(int32_t channels, int32_t frames)
        : store_(static_cast<size_t>(std::max(channels, 1)) * static_cast<size_t>(frames), 0.0f),
          pointers_(static_cast<size_t>(std::max(channels, 1))) {
        for (size_t c = 0; c < pointers_.size(); ++c) pointers_[c] = store_.data() + c * static_cast<size_t>(frames);
    }
    float** pointers() { return pointers_.data(); }
    void clear() { std::fill(store_.begin(), store_.end(), 0.0f); }

private:
    std::vector<float> store_;
    std::vector<float*> pointers_;
};

// Rounds up to whole frames: 0.0001 s at 44100 Hz is 4.41, so 5 frames.
int64_t seconds(double s, double rate) { return static_cast<int64_t>(std::ceil(s * rate)); }

}  // namespace

RenderResult render(PluginInstance& plugin, HostContext& host, AudioReader& reader, AudioWriter& writer,
                    const RenderOptions& options, ProgressLine* progress) {
    const int32_t block = host.blockSize();
    const int32_t fileChannels = reader.channels();
    const int32_t outputs = plugin.numOutputs();
    const double rate = host.sampleRate();
    if (outputs < 1) throw HostError(ExitStatus::pluginLoad, "the plug-in has no outputs: nothing to render");

    RenderResult result;
    const InputMapping mapping(fileChannels, plugin.numInputs());
    result.inputMapping = mapping.description();
    // A latency that is not compensated leaves `latencyFrames` at 0. At 48000 Hz the highest one
    // accepted is 480000 frames.
    const int32_t latency = plugin.effect().initialDelay;
    if (options.compensateLatency && latency > 0 && latency <= seconds(kMaxLatencySeconds, rate))
        result.latencyFrames = latency;

    TailLimits limits;
    // Decibels to linear amplitude: -90 dB gives 10^-4.5, about 0.0000316.
    limits.threshold = static_cast<float>(std::pow(10.0, options.tail.thresholdDb / 20.0));
    limits.windowFrames = std::max<int64_t>(1, seconds(options.tail.windowSeconds, rate));
    limits.maxFrames = seconds(options.tail.maxSeconds, rate);

    // Every buffer of the render, allocated once.
    std::vector<float> fileFrames(static_cast<size_t>(block) * static_cast<size_t>(fileChannels));
    ChannelBuffers inputBuffers(plugin.numInputs(), block);
    ChannelBuffers outputBuffers(outputs, block);
    std::vector<float> outputFrames(static_cast<size_t>(block) * static_cast<size_t>(outputs));
    OutputSink sink(writer, outputs, result.latencyFrames, limits, block);

    plugin.resume();
    int64_t processed = 0;
    const auto processBlock = [&](int64_t frames) {
        // The host gets the position of the block's first frame, so the count grows only after
        // processing. An input of 1000 frames in blocks of 512 starts its blocks at 0 and 512, and
        // the silence at 1000.
        host.beginBlock(processed);
        plugin.process(inputBuffers.pointers(), outputBuffers.pointers(), static_cast<int32_t>(frames));
        interleave(outputBuffers.pointers(), outputs, frames, outputFrames.data());
        processed += frames;
    };

    // The input, block by block.
    for (;;) {
        const int64_t frames = reader.read(fileFrames.data(), block);
        if (frames == 0) break;
        mapping.deinterleave(fileFrames.data(), frames, inputBuffers.pointers());
        processBlock(frames);
        result.inputFrames += frames;
        sink.accept(outputFrames.data(), frames, result.inputFrames);
        if (progress != nullptr) progress->update(result.inputFrames, reader.frames(), 0, rate);
    }

    // Silence in, until the tail has ended (a latency's worth at least).
    bool running = true;
    while (running) {
        // The buffers still hold the last input block here, and a plug-in can write to them
        // through the pointers it gets, so they are zeroed on every pass.
        inputBuffers.clear();
        processBlock(block);
        running = sink.accept(outputFrames.data(), block, result.inputFrames);
        if (progress != nullptr)
            progress->update(result.inputFrames, reader.frames(), processed - result.inputFrames, rate);
    }
    if (progress != nullptr) progress->finish();
    plugin.suspend();

    result.outputFrames = sink.framesWritten();
    result.tailFrames = sink.tailFrames();
    result.tailEnd = sink.tailEnd();
    result.levels = sink.levels();
    result.timeRequests = host.timeRequests();
    return result;
}

}  // namespace vsthost
