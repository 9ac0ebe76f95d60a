// The `render` command's engine: an audio file through a plug-in, block by
// block, then silence in until the echo tail has decayed.
#pragma once

#include <cstdint>
#include <string>

#include "tools/vsthost/audio_file.h"
#include "tools/vsthost/host_context.h"
#include "tools/vsthost/output_sink.h"
#include "tools/vsthost/plugin_instance.h"
#include "tools/vsthost/progress.h"

namespace vsthost {

struct TailOptions {
    double thresholdDb = -90.0;  // the tail ends when the output stays below this...
    double windowSeconds = 4.0;  // ...for this long (longer than any gap between repeats)
    double maxSeconds = 30.0;    // and is never longer than this; 0 renders no tail
};

struct RenderOptions {
    TailOptions tail;
    bool compensateLatency = true;  // drop the plug-in's reported latency from the start
};

struct RenderResult {
    int64_t inputFrames = 0;
    int64_t outputFrames = 0;
    int64_t tailFrames = 0;  // output frames after the processed input
    TailEnd tailEnd = TailEnd::decayed;
    int64_t latencyFrames = 0;  // frames dropped from the start
    int64_t timeRequests = 0;   // how often the plug-in asked for the time
    std::string inputMapping;
    LevelMeter levels;
};

// Renders `reader` through `plugin` into `writer`, which must have the
// plug-in's output channel count and the host's sample rate. Every buffer is
// allocated before the first block. The caller closes the writer. A progress
// line, when given, hears after every block.
RenderResult render(PluginInstance& plugin, HostContext& host, AudioReader& reader, AudioWriter& writer,
                    const RenderOptions& options, ProgressLine* progress = nullptr);

}  // namespace vsthost
