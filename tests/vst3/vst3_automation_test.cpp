// Automation from IParameterChanges lands at its sample offsets: a VST3 block
// with points inside it sounds as a VST 2.4 host's blocks cut at the same
// offsets, with the values set between them. Points at offset 0 leave the
// block whole; a point at numSamples (Ardour sends the value at a cycle's
// end there) holds from the next block on; offsets outside the block are
// taken to its nearer end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effect/brevolt_tables.h"
#include "tests/vst3/vst3_rig.h"

using namespace testvst3;
using vst3rig::Stereo;

namespace {

struct Point {
    ParamID id;
    int32 offset;  // as sent
    float value;
};

struct Case {
    const char* name;
    int32 blockSize;
    std::vector<Point> points;  // sent with every block
};

// The same automation for the VST 2.4 library: each block cut at the points'
// offsets (taken into [0, blockSize]), the values set at the cuts.
void vst2Block(vst3rig::Vst2Reference& vst2, const Stereo& in, Stereo& out, size_t start, const Case& c) {
    std::vector<Point> points = c.points;
    for (Point& p : points) p.offset = std::clamp(p.offset, 0, c.blockSize);
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.offset < b.offset; });
    int32 done = 0;
    size_t next = 0;
    while (done < c.blockSize) {
        while (next < points.size() && points[next].offset <= done) {
            vst2.plugin.setParameter(static_cast<int32>(points[next].id), points[next].value);
            ++next;
        }
        const int32 until = next < points.size() ? points[next].offset : c.blockSize;
        vst2.process(in, out, start + static_cast<size_t>(done), until - done);
        done = until;
    }
    // Points at the block's end hold from the next block on.
    for (; next < points.size(); ++next)
        vst2.plugin.setParameter(static_cast<int32>(points[next].id), points[next].value);
}

}  // namespace

TEST(Vst3Automation, PointsLandAtTheirOffsetsAsInCutVst2Blocks) {
    using namespace brevolt;
    const Case cases[] = {
        {"all at offset 0: the block whole",
         512,
         {{Feedback, 0, 0.9f}, {Mix, 0, 0.8f}, {Time, 0, 0.25f}, {Age, 0, 0.7f}}},
        {"one point inside the block", 512, {{Volume, 200, 0.3f}}},
        {"several parameters at different offsets",
         1000,
         {{Feedback, 17, 0.95f}, {Mix, 400, 1.0f}, {Time, 401, 0.5f}, {Duck, 999, 0.6f}}},
        {"one parameter moving through the block",
         480,
         {{Volume, 0, 0.1f}, {Volume, 120, 0.4f}, {Volume, 240, 0.9f}, {Volume, 360, 0.6f}}},
        {"a last point at numSamples", 256, {{Mix, 128, 0.2f}, {Mix, 256, 0.95f}}},
        {"offsets outside the block", 300, {{Age, -40, 0.9f}, {Wobble, 150, 0.0f}, {Feedback, 5000, 0.2f}}},
        {"single-frame pieces", 64, {{Time, 1, 0.0f}, {Time, 2, 1.0f}, {Volume, 3, 0.0f}, {Volume, 63, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = 60 * static_cast<size_t>(c.blockSize);
        const Stereo in = vst3rig::programme(frames, 11u);
        Stereo out3 = vst3rig::silence(frames), out2 = vst3rig::silence(frames);

        Instance plugin;
        plugin.start(vst3rig::kRate, c.blockSize);
        vst3rig::Vst2Reference vst2(c.blockSize);
        ProcessContext context = vst3rig::playingAt(120.0);
        for (size_t start = 0; start + static_cast<size_t>(c.blockSize) <= frames;
             start += static_cast<size_t>(c.blockSize)) {
            // The values move a little each block, so every cut matters.
            const float drift = static_cast<float>(start / static_cast<size_t>(c.blockSize) % 7) * 0.01f;
            Case moved = c;
            for (Point& p : moved.points) {
                p.value = std::min(1.0f, p.value + drift);
                plugin.changes.add(p.id, p.offset, p.value);
            }
            ASSERT_EQ(vst3rig::process(plugin, in, out3, start, c.blockSize, &context), kResultOk);
            vst2Block(vst2, in, out2, start, moved);
        }
        EXPECT_FALSE(out2.silent());
        EXPECT_TRUE(out3 == out2);
    }
}

// The cut matters: the same points applied at the block's start sound
// different, so the comparison above can fail.
TEST(Vst3Automation, ACutBlockDiffersFromTheWholeBlock) {
    const size_t frames = 512 * 20;
    const Stereo in = vst3rig::programme(frames, 3u);
    Stereo atOffset = vst3rig::silence(frames), atStart = vst3rig::silence(frames);
    for (const bool cut : {true, false}) {
        Instance plugin;
        plugin.start(vst3rig::kRate, 512);
        for (size_t start = 0; start < frames; start += 512) {
            plugin.changes.add(brevolt::Volume, cut ? 300 : 0, (start / 512) % 2 == 0 ? 0.2 : 0.9);
            vst3rig::process(plugin, in, cut ? atOffset : atStart, start, 512, nullptr);
        }
    }
    EXPECT_FALSE(atOffset == atStart);
}
