// One fixed, demanding scenario for the built plug-in, rendered as a host
// drives it; every target must produce the same bytes. A Driver plays the
// host: VstDriver drives the VST 2.4 library through its effect record,
// tests/identity/identity_lv2.cpp the LV2 library through lv2_descriptor.
//
// The scenario: a varied stereo signal (tones, noise, clicks, silence gaps,
// loud passages that drive the saturator), every factory program in turn,
// parameter automation between blocks, Age above 60 % and Feedback at 110 %,
// host tempo changes (and hosts that give no tempo), block sizes from 1 to
// 4096 frames, sample-rate changes (down to echoes shorter than a block)
// and a state restore. The input generator uses integer arithmetic and basic
// float operations only, so it is itself identical on every target.
#pragma once

#include <cstdint>
#include <vector>

#include "effect/brevolt_tables.h"
#include "framework/vst2/vst_abi.h"
#include "tests/support/hosted_plugin.h"

namespace identity {

// What the scenario asks of a host.
class Driver {
public:
    virtual ~Driver() = default;
    virtual void start(uint32_t sampleRate) = 0;      // a new instance, switched on
    virtual void selectProgram(int32_t program) = 0;  // a factory program
    virtual void setParameter(int32_t index, float normalized) = 0;
    virtual void saveState() = 0;                      // remembers the instance's state
    virtual void restoreState() = 0;                   // gives back the remembered state
    virtual void changeSampleRate(uint32_t rate) = 0;  // switched off, new rate, switched on
    // The host's time for the coming blocks: none, or a tempo it does or does
    // not vouch for; the transport plays.
    virtual void setHostTime(bool present, bool tempoValid, double tempo) = 0;
    virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
};

// The VST 2.4 library, through the effect record (tests/support/hosted_plugin).
class VstDriver : public Driver {
public:
    VstDriver();
    void start(uint32_t sampleRate) override;
    void selectProgram(int32_t program) override;
    void setParameter(int32_t index, float normalized) override;
    void saveState() override;
    void restoreState() override;
    void changeSampleRate(uint32_t rate) override;
    void setHostTime(bool present, bool tempoValid, double tempo) override;
    void process(float** inputs, float** outputs, int32_t frames) override;

protected:
    testhost::Instance& instance() { return plugin_; }

private:
    vorn::vst::VstTimeInfo info_;
    testhost::Instance plugin_;
    std::vector<uint8_t> saved_;
};

// Renders the scenario (interleaved left/right).
std::vector<float> renderScenario(Driver& driver);

// Frames at the end of the output that are exactly zero in both channels.
size_t silentTail(const std::vector<float>& output);

uint64_t fnv1a64(const void* data, size_t size);

// Writes the floats' bytes as this (little-endian) target stores them and
// reports frames and hash; false on a write error (with a message).
bool writeRaw(const char* path, const std::vector<float>& output);

}  // namespace identity
