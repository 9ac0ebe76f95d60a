// The real-time entry points of the built plug-in never allocate or free:
// processReplacing, setParameter, getParameter and effProcessEvents, on a warm
// instance and on the first block after a program change or a state restore.
// The same counter sees the allocations that preparing the engine makes, so
// a silent counter cannot pass these checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/realtime/allocation_interposer.h"
#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"

using namespace testhost;

namespace {

// Keeps the compiler from removing an allocation whose result is unused.
void escape(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// Builds strings, so it allocates: call it after disarm(), or its own allocations join the count.
// firstCall stays null when nothing was counted, hence "none".
std::string describe(const rtcheck::AllocationCount& c) {
    return std::to_string(c.allocations) + " allocations, " + std::to_string(c.releases) +
           " releases; first: " + (c.firstCall ? c.firstCall : "none") + " of " + std::to_string(c.firstSize) +
           " bytes";
}

// Stereo buffers and an event list made before counting starts.
struct AudioBlock {
    // inR, outL and outR take their length from inL, so inL must stay declared before them:
    // members are built in declaration order, whatever the order written here.
    explicit AudioBlock(int32 count)
        : frames(count), inL(static_cast<size_t>(count)), inR(inL.size()), outL(inL.size()), outR(inL.size()) {
        for (size_t i = 0; i < inL.size(); ++i) {
            // One peak of 0.9 every 97 samples, starting at sample 0, over a ramp from 0 to 0.012.
            // A block of 1 frame therefore still carries a peak.
            inL[i] = (i % 97 == 0) ? 0.9f : 0.001f * static_cast<float>(i % 13);
            inR[i] = -inL[i];
        }
        // These point into the object's own vectors; a copy of the block would still point at the
        // buffers of the one it was copied from.
        inputs[0] = inL.data();
        inputs[1] = inR.data();
        outputs[0] = outL.data();
        outputs[1] = outR.data();
    }
    int32 frames;
    std::vector<float> inL, inR, outL, outR;
    float* inputs[2];
    float* outputs[2];
};

// Three MIDI messages and the list that points at them, all in one object, so sending them needs
// no heap. The list holds addresses inside midi, so the object must stay where it was built.
struct ThreeEvents {
    ThreeEvents() {
        for (int i = 0; i < 3; ++i) {
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof midi[i];
            // Offsets 0, 5 and 10: in a block of 1 frame the last two lie beyond its end.
            midi[i].deltaFrames = i * 5;
            // Status bytes 0x90, 0x91 and 0x92: note-on for the first three channels.
            midi[i].midiData[0] = static_cast<char>(0x90 + i);
            midi[i].midiData[1] = 60;
            midi[i].midiData[2] = 100;
            list.events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
        list.numEvents = 3;
    }
    VstMidiEvent midi[3] = {};
    // Passed by address through the untyped pointer of effProcessEvents, so the order and types of
    // these fields are the layout the plug-in reads.
    struct {
        int32 numEvents;
        intptr reserved = 0;
        VstEvent* events[3];
    } list;
};

// What a host's audio thread does in one cycle: events, automation, the block.
void audioCycle(Instance& plugin, AudioBlock& block, ThreeEvents& events, int cycle) {
    plugin.dispatch(effProcessEvents, 0, 0, &events.list);
    for (int32 index = 0; index < brevolt::kParameterCount; ++index) {
        const float now = plugin.getParameter(index);
        // Even cycles write back the value just read, odd ones mirror it, 0.25 becoming 0.75. As
        // each run of cycles starts at 0, the first counted block still has the values that a
        // program change or a restore left.
        plugin.setParameter(index, cycle % 2 == 0 ? now : 1.0f - now);
    }
    plugin.process(block.inputs, block.outputs, block.frames);
}

}  // namespace

// Checks the counter against a known sequence. The six allocations are malloc, new, calloc,
// realloc, posix_memalign and the vector's storage; the six releases are three calls of free,
// delete, realloc giving up its old block, and shrink_to_fit.
TEST(RealtimeAllocation, CounterSeesTheTestsOwnAllocations) {
    rtcheck::arm();
    void* a = std::malloc(24);
    escape(a);
    std::free(a);
    int* b = new int(3);
    escape(b);
    delete b;
    void* c = std::calloc(4, 8);
    escape(c);
    c = std::realloc(c, 64);
    escape(c);
    std::free(c);
    void* d = nullptr;
    if (posix_memalign(&d, 64, 128) == 0) escape(d);
    std::free(d);
    std::vector<float> v(100);
    escape(v.data());
    v.clear();
    // clear() keeps the storage; this gives it back while still armed. Left to the destructor, the
    // release would come after disarm() and go uncounted.
    v.shrink_to_fit();
    const rtcheck::AllocationCount counted = rtcheck::disarm();
    EXPECT_EQ(counted.allocations, 6) << describe(counted);
    EXPECT_EQ(counted.releases, 6) << describe(counted);
}

// Without these the checks below could pass with a counter that misses the plug-in.
TEST(RealtimeAllocation, CounterSeesThePluginPrepareItsDelayLine) {
    host() = HostState{};
    {
        Instance fresh;
        // The effect is not switched on, which leaves the preparing to the first process() call,
        // inside the counted stretch.
        fresh.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        fresh.dispatch(effSetBlockSize, 0, 256);
        AudioBlock block(256);
        rtcheck::arm();
        fresh.process(block.inputs, block.outputs, block.frames);
        const rtcheck::AllocationCount counted = rtcheck::disarm();
        EXPECT_GE(counted.allocations, 1) << "the first block prepares a new instance: " << describe(counted);
    }
    {
        Instance warm;
        warm.start(44100.0, 256);
        AudioBlock block(256);
        warm.process(block.inputs, block.outputs, block.frames);
        // The rate rises on an instance that has already played, with no switching off and on, so
        // the next block has to prepare again. The same delay time takes about 4.35 times as many
        // samples at 192000 as at 44100.
        warm.dispatch(effSetSampleRate, 0, 0, nullptr, 192000.0f);
        rtcheck::arm();
        warm.process(block.inputs, block.outputs, block.frames);
        const rtcheck::AllocationCount counted = rtcheck::disarm();
        EXPECT_GE(counted.allocations, 1) << "a higher rate needs a longer delay line: " << describe(counted);
        EXPECT_GE(counted.releases, 1) << "and the shorter one goes: " << describe(counted);
    }
}

// Runs each scenario with each pair of sizes, with and without host time: 4 x 4 x 2 = 32 runs,
// each on new instances. Warm-up and scenario work come before arm(), where they may allocate
// freely.
TEST(RealtimeAllocation, RealTimeEntriesNeverAllocate) {
    struct Scenario {
        const char* name;
        void (*before)(Instance& plugin, Instance& other);  // control-thread work before the audio
    };
    const Scenario scenarios[] = {
        {"warm instance", [](Instance&, Instance&) {}},
        {"after a program change", [](Instance& plugin, Instance&) { plugin.dispatch(effSetProgram, 0, 6); }},
        {"after a state restore",
         [](Instance& plugin, Instance& other) {
             other.dispatch(effSetProgram, 0, 5);
             other.setParameter(brevolt::Age, 0.95f);
             // The state comes from the second instance, which never processes a block and so adds
             // nothing to timeRequests.
             plugin.setChunk(other.chunk());
         }},
        {"after switching off and on",
         [](Instance& plugin, Instance&) {
             plugin.dispatch(effMainsChanged, 0, 0);
             plugin.dispatch(effMainsChanged, 0, 1);
         }},
    };
    struct Sizes {
        // stored is the block size given to start(), frames the length really processed. The pair
        // 512 and 4096 checks a block eight times longer than announced.
        int32 stored, frames;
    };
    const Sizes sizes[] = {{512, 1}, {512, 4096}, {4096, 4096}, {64, 64}};

    VstTimeInfo time{};
    time.tempo = 90.0;
    time.samplePos = 1000.0;
    // Every field the block frame copies from the host's answer.
    time.flags =
        kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;

    for (const Scenario& scenario : scenarios) {
        for (const Sizes& size : sizes) {
            for (bool withTime : {false, true}) {
                SCOPED_TRACE(testing::Message() << scenario.name << ", block size " << size.stored << ", "
                                                << size.frames << " frames" << (withTime ? ", host time" : ""));
                host() = HostState{};
                // Must follow the reset above, which would clear it. The host keeps a pointer, so
                // time has to outlive the loops.
                host().timeInfo = withTime ? &time : nullptr;
                Instance plugin, other;
                plugin.start(44100.0, size.stored);
                AudioBlock block(size.frames);
                ThreeEvents events;
                for (int cycle = 0; cycle < 3; ++cycle) audioCycle(plugin, block, events, cycle);
                scenario.before(plugin, other);

                rtcheck::arm();
                for (int cycle = 0; cycle < 4; ++cycle) audioCycle(plugin, block, events, cycle);
                // Counting stops before the checks, since a failing one builds its message on the
                // heap.
                const rtcheck::AllocationCount counted = rtcheck::disarm();

                EXPECT_EQ(counted.allocations, 0) << describe(counted);
                EXPECT_EQ(counted.releases, 0) << describe(counted);
                // 3 warm-up cycles and 4 counted ones, at one time request per block; the count
                // started from the reset at the top of this run.
                EXPECT_EQ(host().timeRequests, 7) << "the blocks really ran";
            }
        }
    }
}
