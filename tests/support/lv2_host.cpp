/*
 * Loads the LV2 library once, instantiates a plug-in from one of its descriptors and connects its
 * ports to memory the Instance owns or the caller passes. An atom sequence stays open between
 * runs: sendPosition appends events to it, and runWith closes it, runs the plug-in and starts an
 * empty one. The forge that writes the events and the plug-in share one UridMap, so both use the
 * same numbers for a URI. Failure to load or instantiate aborts the test process.
 */
#include "tests/support/lv2_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include <lv2/time/time.h>

#ifndef BREVOLT_LV2_LIBRARY
#error "BREVOLT_LV2_LIBRARY names the built LV2 library"
#endif

namespace testlv2 {

const char* libraryPath() { return BREVOLT_LV2_LIBRARY; }

const LV2_Descriptor* descriptor(uint32_t index) {
    static const LV2_Descriptor_Function entry = [] {
        void* library = dlopen(libraryPath(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", libraryPath(), dlerror());
            std::abort();
        }
        auto found = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
        if (found == nullptr) {
            std::fprintf(stderr, "%s exports no lv2_descriptor\n", libraryPath());
            std::abort();
        }
        return found;
    }();
    return entry(index);
}

Controls defaultControls() {
    Controls values{};
    // Values are placed by the row's own index, so the order of the table's rows doesn't matter.
    for (const auto& row : brevolt::kParameters) values[static_cast<size_t>(row.index)] = row.defaultValue;
    return values;
}

// The program number is not checked and must be a valid index into the factory table.
Controls programControls(int32_t program) {
    static_assert(std::tuple_size_v<decltype(brevolt::FactoryProgram::values)> == kParameters);
    return brevolt::kFactoryPrograms[static_cast<size_t>(program)].values;
}

UridMap::UridMap(bool answersZero) : answersZero_(answersZero) {
    // The map holds a pointer to this object, and the feature a pointer to map_, so a UridMap has
    // to stay at the address where it was built.
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
    feature_.URI = LV2_URID__map;
    feature_.data = &map_;
}

LV2_URID UridMap::map(const char* uri) {
    if (answersZero_) return 0;
    // A URI's number is its position plus one, since 0 means failure in LV2: the first URI gets 1,
    // the second 2, and asking for the first again gives 1. The list only grows, so numbers stay
    // valid.
    for (size_t i = 0; i < uris_.size(); ++i)
        if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
}

Instance::Instance(double sampleRate, const Controls& initial, bool giveUridMap, bool connectTimePort)
    : Instance(descriptor(), sampleRate, initial, giveUridMap ? UridFeature::Given : UridFeature::Missing,
               connectTimePort) {}

Instance::Instance(double sampleRate, const Controls& initial, UridFeature uridMap)
    : Instance(descriptor(), sampleRate, initial, uridMap, true) {}

Instance::Instance(const LV2_Descriptor* from, double sampleRate)
    : Instance(from, sampleRate, defaultControls(), UridFeature::Given, true) {}

// The returned object is built directly in the caller's variable, which matters because Instance
// can't be copied and its URID map points into itself.
Instance Instance::monoIn(double sampleRate, const Controls& initial) {
    return Instance(descriptor(kMonoInDescriptor), sampleRate, initial, UridFeature::Given, true, 1);
}

Instance::Instance(const LV2_Descriptor* from, double sampleRate, const Controls& initial, UridFeature uridMap,
                   bool connectTimePort, uint32_t inputs)
    : controls(initial),
      inputs_(inputs),
      descriptor_(from),
      urids_(uridMap == UridFeature::AnswersZero),
      connectTime_(connectTimePort),
      sequence_(4096) {
    // The list ends at its first null, so UridFeature::Missing gives the plug-in an empty list.
    // The forge below still uses the map in that case.
    const LV2_Feature* features[] = {uridMap != UridFeature::Missing ? urids_.feature() : nullptr, nullptr};
    const LV2_Descriptor* d = descriptor_;
    handle_ = d->instantiate(d, sampleRate, "/nowhere/brevolt.lv2/", features);
    if (handle_ == nullptr) {
        std::fprintf(stderr, "instantiate failed\n");
        std::abort();
    }
    for (uint32_t i = 0; i < kParameters; ++i) d->connect_port(handle_, i, &controls[i]);
    // The forge looks up its atom types through the map here, so this must come before
    // prepareSequence writes the first header.
    lv2_atom_forge_init(&forge_, urids_.lv2Map());
    prepareSequence();
    // sequence_ is never resized, so this one connection stays valid while prepareSequence
    // rewrites the same memory for later runs.
    d->connect_port(handle_, port(kTimePort), connectTime_ ? sequence_.data() : nullptr);
    activate();
}

Instance::~Instance() {
    deactivate();
    descriptor_->cleanup(handle_);
}

// The active_ flag keeps activate and deactivate strictly alternating, so a test may call either
// one twice, or deactivate before the destructor does.
void Instance::activate() {
    if (active_) return;
    descriptor_->activate(handle_);
    active_ = true;
}

void Instance::deactivate() {
    if (!active_) return;
    descriptor_->deactivate(handle_);
    active_ = false;
}

void Instance::prepareSequence() {
    // Setting the buffer again rewinds the forge to its start, which drops the events of the
    // previous run. The size is in bytes: 4096 words of 8 give 32768.
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(sequence_.data()), sequence_.size() * 8);
    lv2_atom_forge_sequence_head(&forge_, &sequenceFrame_, 0);
    sequenceOpen_ = true;
}

// Events are appended in call order, so several positions for one run must be sent with frames
// that don't decrease.
void Instance::sendPosition(const Position& position, int64_t frame) {
    lv2_atom_forge_frame_time(&forge_, frame);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge_, &object, 0, urids_.map(LV2_TIME__Position));
    if (position.beatsPerMinute) {
        lv2_atom_forge_key(&forge_, urids_.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_double(&forge_, *position.beatsPerMinute);
    }
    if (position.speed) {
        lv2_atom_forge_key(&forge_, urids_.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge_, *position.speed);
    }
    if (position.bar) {
        lv2_atom_forge_key(&forge_, urids_.map(LV2_TIME__bar));
        lv2_atom_forge_long(&forge_, *position.bar);
    }
    if (position.barBeat) {
        lv2_atom_forge_key(&forge_, urids_.map(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge_, *position.barBeat);
    }
    // Closing the object makes the sequence the open container again; otherwise the next event
    // would count as part of this position.
    lv2_atom_forge_pop(&forge_, &object);
}

// Positions queued later still go into the Instance's own buffer, which the plug-in no longer
// reads. The caller's bytes must stay alive for the runs that follow.
void Instance::connectTimePort(const void* sequence) {
    descriptor_->connect_port(handle_, port(kTimePort), const_cast<void*>(sequence));
}

void Instance::connectTempoPort() { descriptor_->connect_port(handle_, port(kTempoPort), &tempo); }

void Instance::connectEnabledPort() { descriptor_->connect_port(handle_, port(kEnabledPort), &enabled); }

void Instance::run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
    runWith(const_cast<float*>(inL), const_cast<float*>(inR), outL, outR, frames);
}

void Instance::runWith(float* inL, float* inR, float* outL, float* outR, uint32_t frames) {
    const LV2_Descriptor* d = descriptor_;
    d->connect_port(handle_, kInputPort0, inL);
    // With one input this index is already the left output: port() moves kOutputPort0 from
    // kParameters + 2 to kParameters + 1.
    if (inputs_ == 2) d->connect_port(handle_, kInputPort0 + 1, inR);
    d->connect_port(handle_, port(kOutputPort0), outL);
    d->connect_port(handle_, port(kOutputPort0 + 1), outR);
    if (sequenceOpen_) lv2_atom_forge_pop(&forge_, &sequenceFrame_);
    sequenceOpen_ = false;
    d->run(handle_, frames);
    prepareSequence();
}

// Positions queued beforehand reach only the first block, because run empties the sequence
// afterwards. The left input sets the length, so both inputs must be equally long, and blockSize
// must not be 0.
void Instance::render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                      std::vector<float>& outR, uint32_t blockSize) {
    outL.assign(inL.size(), 0.0f);
    outR.assign(inR.size(), 0.0f);
    for (size_t done = 0; done < inL.size();) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(blockSize, inL.size() - done));
        run(inL.data() + done, inR.data() + done, outL.data() + done, outR.data() + done, n);
        done += n;
    }
}

}  // namespace testlv2
