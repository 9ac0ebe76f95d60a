// A Plugin that records every call the framework makes into it, for testing
// the framework on its own. Declare parameters and programs in the test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/core/plugin.h"

namespace testsupport {

struct PrepareCall {
    double sampleRate;
    int32_t maxBlockSize;
};

class SpyPlugin : public vorn::Plugin {
public:
    SpyPlugin() {
        descriptor.effectName = "Spy";
        descriptor.vendorName = "Test";
        descriptor.uniqueId = 1;
        descriptor.version = 1;
    }
    // A test declares the spy's parameters, programs and traits itself.
    using vorn::Plugin::addParameter;
    using vorn::Plugin::addProgram;
    using vorn::Plugin::descriptor;
    using vorn::Plugin::sendMidi;

    void prepare(double rate, int32_t maxBlockSize) override {
        prepareCalls.push_back({rate, maxBlockSize});
        calls.push_back("prepare");
    }
    void reset() override {
        ++resetCount;
        calls.push_back("reset");
    }
    void process(vorn::ProcessContext& context) override {
        lastContext = context;
        lastEvents.assign(context.events, context.events + context.numEvents);
        if (context.outputs != nullptr && context.outputs[0] != nullptr)
            outputsSeenByProcess.assign(context.outputs[0], context.outputs[0] + context.numFrames);
        ++processCount;
        calls.push_back("process");
    }
    void parameterChanged(int32_t index, float plainValue) override { changes.emplace_back(index, plainValue); }

    std::vector<PrepareCall> prepareCalls;
    int resetCount = 0;
    int processCount = 0;
    std::vector<std::string> calls;
    vorn::ProcessContext lastContext;
    std::vector<vorn::MidiMessage> lastEvents;
    std::vector<float> outputsSeenByProcess;  // output channel 0 as process found it
    std::vector<std::pair<int32_t, float>> changes;
};

// A three-byte MIDI message `deltaFrames` into the coming block.
inline vorn::MidiMessage message(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2 = 0) {
    vorn::MidiMessage m{};
    m.deltaFrames = deltaFrames;
    m.data[0] = status;
    m.data[1] = data1;
    m.data[2] = data2;
    m.length = 3;
    return m;
}

}  // namespace testsupport
