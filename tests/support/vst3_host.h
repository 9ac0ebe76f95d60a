// Drives the built VST3 library as a VST3 host does: dlopen, ModuleEntry,
// GetPluginFactory, an instance made by the factory and from then on only the
// interfaces it answers. The host's own objects (streams, parameter changes,
// component handler) live in the test; none of them allocates while a block
// is processed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/vst3/vst3_abi.h"

namespace testvst3 {

using namespace vorn::vst3;

// The library under test, loaded once per process; ModuleEntry has run.
struct Module {
    void* handle = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
};
const Module& module();
// Loads another copy of a library and runs its ModuleEntry: false (and
// `error` says why) if it cannot be loaded, lacks an entry point or refuses.
bool openModule(const std::string& path, Module& opened, std::string& error);
// ModuleExit, then dlclose: true if both succeed.
bool closeModule(Module& opened);
// The built library (BREVOLT_VST3_LIBRARY at compile time), or the one named
// by useLibrary before the first call of module().
const char* libraryPath();
void useLibrary(const std::string& path);
// The bundle folder holding the library (Contents/<arch>/ inside it).
std::string bundlePath();

// An object the test owns whose reference count is only observed.
template <typename Interface>
class HostObject : public Interface {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (kFUnknownIid.matches(iid) || ownIid().matches(iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++references; }
    uint32 release() override { return --references; }
    std::atomic<uint32> references{1};

protected:
    virtual const Uid& ownIid() const = 0;
};

// A state stream over a byte vector.
class MemoryStream final : public HostObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> data) : bytes(std::move(data)) {}
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;
    std::vector<uint8_t> bytes;
    size_t position = 0;
    int32 readLimit = 0;  // when positive, no read returns more than this
    int reads = 0;

protected:
    const Uid& ownIid() const override { return kBStreamIid; }
};

// One parameter's points for a block; room for a fixed number.
class ParamQueue final : public HostObject<IParamValueQueue> {
public:
    static constexpr int32 kCapacity = 512;
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return count; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;
    ParamID id = 0;
    int32 count = 0;
    std::array<int32, kCapacity> offsets{};
    std::array<ParamValue, kCapacity> values{};

protected:
    const Uid& ownIid() const override { return kParamValueQueueIid; }
};

// A block's parameter changes: one queue per parameter ID, at most kQueues.
class ParameterChanges final : public HostObject<IParameterChanges> {
public:
    static constexpr int32 kQueues = 16;
    int32 getParameterCount() override { return count; }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;
    // Adds a point to the queue of `id` (opened on first use).
    void add(ParamID id, int32 offset, ParamValue value);
    void clear() { count = 0; }
    int32 count = 0;
    std::array<ParamQueue, kQueues> queues;

protected:
    const Uid& ownIid() const override { return kParameterChangesIid; }
};

// What the plug-in told the host through its component handler.
class ComponentHandler final : public HostObject<IComponentHandler> {
public:
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue value) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;
    struct Edit {
        ParamID id;
        ParamValue value;
    };
    std::vector<Edit> edits;
    int begins = 0, ends = 0, restarts = 0;

protected:
    const Uid& ownIid() const override { return kComponentHandlerIid; }
};

class HostApplication final : public HostObject<IHostApplication> {
public:
    tresult getName(String128 name) override;
    tresult createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }

protected:
    const Uid& ownIid() const override { return kHostApplicationIid; }
};

// The factory, with a reference the holder releases.
class Factory {
public:
    explicit Factory(const Module& from = module());
    ~Factory();
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;
    IPluginFactory* operator->() const { return factory_; }
    IPluginFactory2* second() const { return second_; }
    // The one class's ID.
    const char* classId() const { return classInfo_.cid; }

private:
    IPluginFactory* factory_ = nullptr;
    IPluginFactory2* second_ = nullptr;
    PClassInfo classInfo_{};
};

// One instance as a host sets it up: created, initialised as component and as
// controller, handed a component handler; `start` runs the processing set-up
// and switches it on.
class Instance {
public:
    explicit Instance(bool withHandler = true);
    // An instance from another copy of the library (opened by openModule).
    explicit Instance(const Module& from, bool withHandler = true);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;
    ComponentHandler handler;
    ParameterChanges changes;  // given to the next process() and then cleared

    tresult setup(double sampleRate, int32 maxBlock);
    void start(double sampleRate = 44100.0, int32 maxBlock = 4096);  // setup, setActive, setProcessing
    void stop();                                                     // setProcessing(false), setActive(false)

    // One block over separate stereo buffers; `context` may be null.
    tresult process(float* inL, float* inR, float* outL, float* outR, int32 frames, ProcessContext* context = nullptr);
    // One block with a one-channel input bus (a host that asked for mono in).
    tresult processMonoIn(float* in, float* outL, float* outR, int32 frames, ProcessContext* context = nullptr);
    // Renders whole signals in blocks of `blockSize` (no parameter changes).
    void render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                std::vector<float>& outR, int32 blockSize);

    std::vector<uint8_t> componentState();
    tresult setComponentState(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> controllerState();
    // The display text of a normalised value.
    std::string text(ParamID id, ParamValue value);

private:
    tresult processWith(int32 inputChannels, float* inL, float* inR, float* outL, float* outR, int32 frames,
                        ProcessContext* context);
    bool active_ = false;
};

// UTF-16 text as ASCII (tests compare ASCII names).
std::string ascii(const TChar* text);
void toUtf16(const std::string& text, String128 out);

}  // namespace testvst3
