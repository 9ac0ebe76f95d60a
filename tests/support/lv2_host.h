// Drives the built LV2 library as an LV2 host does: dlopen, lv2_descriptor,
// a urid:map feature, connected ports and an atom sequence on the time port.
// Knows the port layout and defaults a host reads from the bundle's Turtle by
// the same tables the Turtle is written from (effect/brevolt_tables.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include "effect/brevolt_tables.h"

namespace testlv2 {

constexpr uint32_t kParameters = brevolt::kParameterCount;
constexpr uint32_t kInputPort0 = kParameters;
constexpr uint32_t kOutputPort0 = kParameters + 2;
constexpr uint32_t kTimePort = kParameters + 4;
constexpr uint32_t kTempoPort = kTimePort + 1;    // time:beatsPerMinute
constexpr uint32_t kEnabledPort = kTimePort + 2;  // lv2:enabled
// The mono-input plug-in (descriptor 1): one input, so every later port
// comes one index earlier.
constexpr uint32_t kMonoInDescriptor = 1;

// The LV2 library under test, loaded once per process.
const LV2_Descriptor* descriptor(uint32_t index = 0);
const char* libraryPath();

// Plain values of the control ports, by parameter.
using Controls = std::array<float, kParameters>;
// The parameters' defaults and a factory program's values.
Controls defaultControls();
Controls programControls(int32_t program);

// A urid:map that hands out numbers from 1 on, or (answersZero) one that can
// map nothing and answers 0 to every URI; used only outside run().
class UridMap {
public:
    explicit UridMap(bool answersZero = false);
    LV2_URID map(const char* uri);
    const LV2_Feature* feature() const { return &feature_; }
    LV2_URID_Map* lv2Map() { return &map_; }

private:
    std::vector<std::string> uris_;
    bool answersZero_;
    LV2_URID_Map map_;
    LV2_Feature feature_;
};

// What one time:Position says; an empty field is left out of the object.
struct Position {
    std::optional<double> beatsPerMinute;
    std::optional<float> speed;
    std::optional<int64_t> bar;
    std::optional<float> barBeat;
};

// How the host offers urid:map.
enum class UridFeature { Given, Missing, AnswersZero };

// One instance with its ports, activated with `initial` on its control ports.
class Instance {
public:
    explicit Instance(double sampleRate, const Controls& initial = defaultControls(), bool giveUridMap = true,
                      bool connectTimePort = true);
    Instance(double sampleRate, const Controls& initial, UridFeature uridMap);
    // An instance of another copy of the library (its descriptor, from a
    // library the caller loaded), at the defaults, with every port connected.
    Instance(const LV2_Descriptor* from, double sampleRate);
    // An instance of the mono-input plug-in (its right input is ignored).
    static Instance monoIn(double sampleRate, const Controls& initial = defaultControls());
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Controls controls;  // connected: the plug-in reads them in run()
    // The tempo and enabled ports' values, read in run() once connected.
    float tempo = 120.0f;
    float enabled = 1.0f;
    void connectTempoPort();
    void connectEnabledPort();

    void activate();
    void deactivate();
    // Queues a position for the next run (one sequence per run).
    void sendPosition(const Position& position, int64_t frame = 0);
    // Connects the time port to bytes the caller laid out (for every run
    // from now on), in place of the sequence sendPosition() writes.
    void connectTimePort(const void* sequence);
    // The number the instance's urid:map gives `uri` (0 from a map that answers 0).
    LV2_URID urid(const char* uri) { return urids_.map(uri); }
    // One run over separate input and output buffers.
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames);
    // One run with the buffers as given (null: the port left unconnected).
    void runWith(float* inL, float* inR, float* outL, float* outR, uint32_t frames);

    // Renders whole signals in blocks of `blockSize`.
    void render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                std::vector<float>& outR, uint32_t blockSize);

private:
    Instance(const LV2_Descriptor* from, double sampleRate, const Controls& initial, UridFeature uridMap,
             bool connectTimePort, uint32_t inputs = 2);
    // Where a port of the stereo layout lies in this plug-in's.
    uint32_t port(uint32_t stereoIndex) const {
        return stereoIndex < kInputPort0 + 1 ? stereoIndex : stereoIndex - (2 - inputs_);
    }
    uint32_t inputs_;
    void prepareSequence();
    const LV2_Descriptor* descriptor_;
    UridMap urids_;
    LV2_Handle handle_ = nullptr;
    bool active_ = false;
    bool connectTime_;
    std::vector<uint64_t> sequence_;  // 8-byte aligned atom buffer
    LV2_Atom_Forge forge_;
    LV2_Atom_Forge_Frame sequenceFrame_;
    bool sequenceOpen_ = false;
};

}  // namespace testlv2
