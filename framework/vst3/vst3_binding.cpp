/*
 * Puts a Plugin behind the VST3 interfaces, with one reference-counted object serving as
 * component, audio processor, controller and unit info. vst3Factory hands out a static Factory,
 * whose createInstance wraps a new plug-in in an Instance. The host sets rate and block size while
 * the instance is off, switches it on with setActive and then calls process, which cuts the block
 * at parameter points and renders each piece through runBlock. The active_ flag ties these
 * together: setup and bus changes are refused while it is set, and process gives silence while it
 * is clear.
 */
#include "framework/vst3/vst3_binding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "framework/core/host_guard.h"
#include "framework/vst3/vst3_text.h"

namespace vorn {

using namespace vst3;

namespace {

// The component's state is refused beyond this size: a state of this plug-in
// is a few hundred bytes, and a host's stream could be anything.
constexpr int32 kMaxStateBytes = 1 << 20;

// Parameter-change queues followed point by point in one block; any further
// queue (a host that sends one per parameter needs eight) lands at the block's
// start.
constexpr int32 kMaxFollowedQueues = 64;

// The bypass parameter's two values as text.
constexpr const char* kBypassOn = "On";
// Text coming back from the host has to match one of these two spellings exactly, including case.
constexpr const char* kBypassOff = "Off";

// Collects the stream in pieces of up to 4096 bytes. A read that fails or brings nothing counts as
// the end, so an empty stream gives true with no bytes; judging the content is left to setChunk.
// False means too much data or an impossible count.
bool readStream(IBStream* stream, std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint8_t buffer[4096];
    for (;;) {
        int32 got = 0;
        if (stream->read(buffer, static_cast<int32>(sizeof buffer), &got) != kResultOk || got <= 0) break;
        // A count above the buffer size would make the insert read past the buffer. The sum is
        // taken in 64 bits and may equal the limit: 256 full pieces of 4096 bytes are accepted,
        // one byte more is not.
        if (got > static_cast<int32>(sizeof buffer) || static_cast<int64>(bytes.size()) + got > kMaxStateBytes)
            return false;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return true;
}

// Offers the rest again after each partial write, until all of it is taken. A write that succeeds
// but takes nothing is treated as a failure, otherwise the loop would never end. No bytes at all
// means success without a call to the stream.
bool writeStream(IBStream* stream, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int32 written = 0;
        const auto size = static_cast<int32>(std::min<size_t>(bytes.size() - done, 1 << 20));
        // The interface declares the buffer of write without const, hence the cast.
        if (stream->write(const_cast<uint8_t*>(bytes.data() + done), size, &written) != kResultOk || written <= 0)
            return false;
        // A stream that claims more than it was offered must not push `done` past the size, or the
        // subtraction above would wrap to a huge number.
        done += static_cast<size_t>(std::min(written, size));
    }
    return true;
}

// Where one block's audio is, by channel; a missing bus or buffer is null.
struct Channels {
    // The buffers belong to the host; these pointers are taken afresh for each process call.
    float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    bool hasInput = false;
    bool hasOutput = false;
};

// The first (main) bus of each direction; a mono bus serves both channels.
Channels channelsOf(const ProcessData& data) {
    Channels c;
    // The count is checked before buses[0] is touched, and the channel array before its entries.
    // On false the two pointers stay null.
    const auto take = [](const AudioBusBuffers* buses, int32 count, float*(&channels)[2]) {
        if (buses == nullptr || count < 1 || buses[0].numChannels < 1 || buses[0].channelBuffers32 == nullptr)
            return false;
        channels[0] = buses[0].channelBuffers32[0];
        // With one channel both entries point at the same samples, so a mono input feeds left and
        // right alike.
        channels[1] = buses[0].numChannels >= 2 ? buses[0].channelBuffers32[1] : channels[0];
        return true;
    };
    c.hasInput = take(data.inputs, data.numInputs, c.in);
    c.hasOutput = take(data.outputs, data.numOutputs, c.out);
    return c;
}

// Clears whatever output buffers exist and leaves the inputs alone. A null buffer or a block of no
// frames is skipped.
void silence(const Channels& c, int32 frames) {
    for (float* out : c.out)
        if (out != nullptr && frames > 0) std::fill(out, out + frames, 0.0f);
}

// The host's time for the part of the block from `offset` on.
struct SegmentTime {
    // Null when the host sent no time information with the block.
    const vst3::ProcessContext* context;
    int32 offset;
};

// Handed to runBlock as a callback with an untyped pointer, which must be a SegmentTime. Fields
// whose valid bit is clear keep the value they already had in `c`; with no host context nothing is
// written at all.
void readSegmentTime(const void* source, vorn::ProcessContext& c) {
    const auto& segment = *static_cast<const SegmentTime*>(source);
    if (segment.context == nullptr) return;
    const vst3::ProcessContext& t = *segment.context;
    c.hasTimeInfo = true;
    c.isPlaying = (t.state & kPlaying) != 0;
    c.isRecording = (t.state & kRecording) != 0;
    c.isCycleActive = (t.state & kCycleActive) != 0;
    c.tempoValid = (t.state & kTempoValid) != 0;
    if (c.tempoValid) c.tempo = t.tempo;
    // The host gives the position of the block's first sample: 48000 with a segment starting at
    // 256 becomes 48256.
    c.samplePos = static_cast<double>(t.projectTimeSamples + segment.offset);
    c.ppqPosValid = (t.state & kProjectTimeMusicValid) != 0;
    if (c.ppqPosValid) {
        c.ppqPos = t.projectTimeMusic;
        // Samples become quarter notes: an offset of 24000 at 120 beats per minute and 48000 Hz
        // adds 24000 * 120 / (60 * 48000) = 1.0. The rate comes from `c`, so it has to be filled
        // in before this runs; without a tempo or a rate the position stays that of the block's
        // start.
        if (c.tempoValid && c.sampleRate > 0.0) c.ppqPos += segment.offset * t.tempo / (60.0 * c.sampleRate);
    }
    if (t.state & kBarPositionValid) c.barStartPos = t.barPositionMusic;
    if (t.state & kCycleValid) {
        c.cycleStartPos = t.cycleStartMusic;
        c.cycleEndPos = t.cycleEndMusic;
    }
    if (t.state & kTimeSigValid) {
        c.timeSigNumerator = t.timeSigNumerator;
        c.timeSigDenominator = t.timeSigDenominator;
    }
}

// ---- The two state interfaces, kept apart ------------------------------------
// IComponent and IEditController both declare getState and setState with the
// same signature; one override in the instance would serve both tables and
// store the component's state twice. Each side forwards to its own operation.

class ComponentSide : public IComponent {
public:
    // Marked final so that the instance cannot override the shared signature by mistake; it has to
    // implement the separately named operation below.
    tresult setState(IBStream* state) final { return setComponentStateBytes(state); }
    tresult getState(IBStream* state) final { return getComponentStateBytes(state); }

protected:
    virtual tresult setComponentStateBytes(IBStream* state) = 0;
    virtual tresult getComponentStateBytes(IBStream* state) = 0;
};

class ControllerSide : public IEditController {
public:
    tresult setState(IBStream* state) final { return setControllerStateBytes(state); }
    tresult getState(IBStream* state) final { return getControllerStateBytes(state); }

protected:
    virtual tresult setControllerStateBytes(IBStream* state) = 0;
    virtual tresult getControllerStateBytes(IBStream* state) = 0;
};

// ---- The instance ---------------------------------------------------------------

class Instance final : public ComponentSide,
                       public IAudioProcessor,
                       public IProcessContextRequirements,
                       public ControllerSide,
                       public IUnitInfo {
public:
    // softBypass also decides in getParameterCount and isBypass whether a bypass parameter exists,
    // so the offer and the parameter list agree.
    explicit Instance(std::unique_ptr<Plugin> plugin) : plugin_(std::move(plugin)) {
        plugin_->offerHostBypass(plugin_->getDescriptor().softBypass);
    }
    // Drops the host's handler even if the last terminate never came.
    ~Instance() { setHandler(nullptr); }

    // FUnknown (any thread)
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        // FUnknown and IPluginBase are reachable through several bases, so a direct cast would be
        // ambiguous. Going through IComponent each time also gives the same address for each
        // FUnknown query, which hosts may use to tell whether two interfaces belong to one object.
        if (kFUnknownIid.matches(iid) || kComponentIid.matches(iid) || kPluginBaseIid.matches(iid))
            *obj = static_cast<IComponent*>(this);
        else if (kAudioProcessorIid.matches(iid))
            *obj = static_cast<IAudioProcessor*>(this);
        else if (kProcessContextRequirementsIid.matches(iid))
            *obj = static_cast<IProcessContextRequirements*>(this);
        else if (kEditControllerIid.matches(iid))
            *obj = static_cast<IEditController*>(this);
        else if (kUnitInfoIid.matches(iid))
            *obj = static_cast<IUnitInfo*>(this);
        if (*obj == nullptr) return kNoInterface;
        // The reference is taken only once an interface was found; a refused query leaves the
        // count unchanged and *obj null.
        addRef();
        return kResultOk;
    }
    // Relaxed order is enough, because the caller already holds a reference and nothing is
    // published here.
    uint32 addRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 release() override {
        // The acquire and release order makes the writes of other threads, done before they let
        // go, visible to the thread that deletes the object. The result is kept in a local because
        // no member may be read after the delete.
        const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // IPluginBase: once as component and once as controller; the host's
    // interfaces are let go when the last terminate comes.
    tresult initialize(FUnknown*) override {
        // Counts the calls so that terminate can tell the last one. The host context is not used.
        ++initialized_;
        return kResultOk;
    }
    tresult terminate() override {
        // After two initialize calls the first terminate leaves 1 and changes nothing; the second
        // reaches 0 and lets the handler go. The test for > 0 keeps a surplus terminate from
        // driving the count negative.
        if (initialized_ > 0 && --initialized_ == 0) {
            setHandler(nullptr);
            active_.store(false, std::memory_order_release);
        }
        return kResultOk;
    }

    // IComponent
    tresult getControllerClassId(TUID classId) override {
        // This object is its own controller: there is no separate class.
        if (classId != nullptr) std::memset(classId, 0, sizeof(TUID));
        return kResultFalse;
    }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection dir) override {
        // One audio bus in each direction and no event buses, so a query for kEvent gives 0.
        return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
        std::memset(&bus, 0, sizeof bus);
        bus.mediaType = kAudio;
        bus.direction = dir;
        // Only the input width can differ from the descriptor, after setBusArrangements has
        // accepted a mono input.
        bus.channelCount =
            dir == kInput ? (monoInput_ ? 1 : plugin_->getDescriptor().numInputs) : plugin_->getDescriptor().numOutputs;
        copyToString128(bus.name, dir == kInput ? (monoInput_ ? "Mono In" : "Stereo In") : "Stereo Out");
        bus.busType = kMain;
        bus.flags = kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool) override {
        return type == kAudio && index == 0 && (dir == kInput || dir == kOutput) ? kResultOk : kInvalidArgument;
    }
    tresult setActive(TBool state) override {
        if (!state) {
            // process loads this flag with acquire; from the next block on it writes silence
            // instead of calling the plug-in.
            active_.store(false, std::memory_order_release);
            return kResultOk;
        }
        // Preparing allocates; without memory the first block prepares again.
        const tresult result = guarded<tresult>(kOutOfMemory, [this] {
            plugin_->resume();
            return kResultOk;
        });
        // Stored after resume(), so that an audio thread that sees true also sees what resume()
        // prepared. It is set even when resume() ran out of memory; the caller learns of that
        // through the result.
        active_.store(true, std::memory_order_release);
        return result;
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override {
        // A count above zero needs its array; this has to come first, since the test below reads
        // the first entry of both.
        if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
            return kInvalidArgument;
        // Stereo out, from a stereo or (a guitar's) mono input; the bus
        // layout changes only while switched off.
        const bool accepted = numIns == 1 && numOuts == 1 && outputs[0] == kSpeakerArrStereo &&
                              (inputs[0] == kSpeakerArrStereo || inputs[0] == kSpeakerArrMono);
        // An arrangement that is not offered and one that comes while active get the same answer,
        // and monoInput_ keeps its value. The host can then read the arrangement in force with
        // getBusArrangement.
        if (!accepted || active_.load(std::memory_order_acquire)) return kResultFalse;
        monoInput_ = inputs[0] == kSpeakerArrMono;
        return kResultTrue;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
        if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
        arr = dir == kInput && monoInput_ ? kSpeakerArrMono : kSpeakerArrStereo;
        return kResultOk;
    }
    // Only 32-bit float is offered; setupProcessing and process refuse other sizes as well.
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 getLatencySamples() override { return static_cast<uint32>(plugin_->getDescriptor().initialDelay); }
    tresult setupProcessing(ProcessSetup& setup) override {
        // The audio thread reads the rate: it changes only while switched off.
        if (active_.load(std::memory_order_acquire)) return kResultFalse;
        // The rate test is written as a negated condition so that NaN fails too, along with
        // infinity, zero and negative values.
        if (setup.symbolicSampleSize != kSample32 || !(std::isfinite(setup.sampleRate) && setup.sampleRate > 0.0) ||
            setup.maxSamplesPerBlock < 1)
            return kInvalidArgument;
        // As a VST 2.4 host's new rate and block size: prepared again when
        // next switched on.
        plugin_->setSampleRate(setup.sampleRate);
        plugin_->setMaxBlockSize(setup.maxSamplesPerBlock);
        return kResultOk;
    }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData& data) override;
    // An echo fed back at 110 % never dies away.
    uint32 getTailSamples() override { return kInfiniteTail; }

    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override { return kNeedTempo; }

    // IEditController
    tresult setComponentState(IBStream* state) override {
        // The controller shows the values the component holds; a host hands
        // it the component's state to bring the two in line, which here is
        // taking the same state once more.
        return setComponentStateBytes(state);
    }
    int32 getParameterCount() override {
        // The order of the list is the plug-in's own parameters, then the program selector, then
        // bypass. With 8 parameters and both extras the count is 10: 0 to 7, selector 8, bypass 9.
        // getParameterInfo relies on this order.
        return plugin_->numParameters() + (hasPrograms() ? 1 : 0) + (plugin_->getDescriptor().softBypass ? 1 : 0);
    }
    tresult getParameterInfo(int32 index, vst3::ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue value) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override;
    ParamValue getParamNormalized(ParamID id) override {
        if (isParameter(id)) return plugin_->getParameterNormalized(static_cast<int32>(id));
        if (isProgramSelector(id)) return programToNormalized(plugin_->getCurrentProgram());
        if (isBypass(id)) return plugin_->isBypassed() ? 1.0 : 0.0;
        // The interface has no way to report an unknown id here, so it reads as 0.
        return 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override {
        setHandler(handler);
        return kResultOk;
    }
    // No editor of its own is offered.
    IPlugView* createView(FIDString) override { return nullptr; }

    // IUnitInfo: one unit (the root) with the factory programs as its list.
    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32 index, UnitInfo& info) override {
        if (index != 0) return kInvalidArgument;
        std::memset(&info, 0, sizeof info);
        info.id = kRootUnitId;
        info.parentUnitId = kNoParentUnitId;
        copyToString128(info.name, "Root");
        // -1 tells the host that the unit has no program list.
        info.programListId = hasPrograms() ? kVst3ProgramListId : -1;
        return kResultOk;
    }
    int32 getProgramListCount() override { return hasPrograms() ? 1 : 0; }
    tresult getProgramListInfo(int32 index, ProgramListInfo& info) override {
        if (index != 0 || !hasPrograms()) return kInvalidArgument;
        std::memset(&info, 0, sizeof info);
        info.id = kVst3ProgramListId;
        copyToString128(info.name, "Factory Programs");
        info.programCount = programCount();
        return kResultOk;
    }
    tresult getProgramName(ProgramListID listId, int32 index, String128 name) override {
        // programCount() is 0 without programs, so each index is then refused and getProgram is
        // not reached.
        if (listId != kVst3ProgramListId || index < 0 || index >= programCount() || name == nullptr)
            return kInvalidArgument;
        copyToString128(name, plugin_->getProgram(index).name.c_str());
        return kResultOk;
    }
    tresult getProgramInfo(ProgramListID, int32, const char8*, String128) override { return kResultFalse; }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override { return kRootUnitId; }
    tresult selectUnit(UnitID id) override { return id == kRootUnitId ? kResultOk : kInvalidArgument; }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& id) override {
        id = kRootUnitId;
        return kResultOk;
    }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

protected:
    tresult setComponentStateBytes(IBStream* state) override;
    tresult getComponentStateBytes(IBStream* state) override {
        if (state == nullptr) return kInvalidArgument;
        // Fetching the chunk and writing it both run inside the guard, so running out of memory
        // becomes a result code and no exception reaches the host.
        return guarded<tresult>(kOutOfMemory,
                                [&] { return writeStream(state, plugin_->getChunk()) ? kResultOk : kResultFalse; });
    }
    // The controller has nothing of its own to keep: its stream stays empty.
    tresult setControllerStateBytes(IBStream* state) override {
        return state != nullptr ? kResultOk : kInvalidArgument;
    }
    tresult getControllerStateBytes(IBStream* state) override {
        return state != nullptr ? kResultOk : kInvalidArgument;
    }

private:
    // A parameter's id is its index, and the unsigned comparison covers both ends. The ids of the
    // selector and of bypass must stay above the parameter count, because applyChange and others
    // ask this question first.
    bool isParameter(ParamID id) const { return id < static_cast<ParamID>(plugin_->numParameters()); }
    bool hasPrograms() const { return plugin_->numPrograms() > 0; }
    int32 programCount() const { return plugin_->numPrograms(); }
    bool isProgramSelector(ParamID id) const { return id == kVst3ProgramParameterId && hasPrograms(); }
    bool isBypass(ParamID id) const { return id == kVst3BypassParameterId && plugin_->getDescriptor().softBypass; }
    double programToNormalized(int32 program) const {
        // Spreads the programs evenly over 0 to 1: with five programs, program 2 gives 2 / 4 =
        // 0.5. A single program gives 0 and avoids a division by zero.
        return programCount() > 1 ? static_cast<double>(program) / (programCount() - 1) : 0.0;
    }
    int32 normalizedToProgram(double value) const {
        // The inverse of programToNormalized, rounded to the nearest program: with five programs
        // 0.6 gives 2.4 and so program 2. NaN would pass through the clamp and must not be
        // converted to an integer, so callers sort it out beforehand.
        const double index = std::round(std::clamp(value, 0.0, 1.0) * (programCount() - 1));
        return static_cast<int32>(index);
    }
    void setHandler(IComponentHandler* handler) {
        // The new handler is referenced before the old one is released; if both are the same
        // object, the other order could destroy it in between.
        if (handler != nullptr) handler->addRef();
        if (handler_ != nullptr) handler_->release();
        handler_ = handler;
    }
    // A parameter change from the host: the normalised write (NaN refused,
    // clamped, stored); for the program selector, the program.
    void applyChange(ParamID id, ParamValue value) {
        if (std::isnan(value)) return;
        if (isParameter(id)) {
            plugin_->storeNormalized(static_cast<int32>(id), clampUnit(static_cast<float>(value)));
        } else if (isProgramSelector(id)) {
            // Unlike setParamNormalized, this announces nothing to the host: it runs inside
            // process, while the handler belongs to the control thread.
            plugin_->setProgram(normalizedToProgram(value));
        } else if (isBypass(id)) {
            plugin_->setBypassed(value >= 0.5);
        }
    }
    void runSegments(ProcessData& data, const Channels& channels);
    // Tells the host each parameter's value as an edit (control thread).
    void announceValues();

    std::unique_ptr<Plugin> plugin_;
    // Starts at 1 for the creator, which is createInstance; it gives this reference back once the
    // host has its own.
    std::atomic<uint32> references_{1};
    int initialized_ = 0;
    std::atomic<bool> active_{false};
    // Holds a counted reference, so it should be changed only through setHandler.
    IComponentHandler* handler_ = nullptr;
    bool programAnnounced_ = false;  // a program's values went to the host as edits
    // For each followed queue, the index of its next unapplied point. Valid within one block only;
    // runSegments resets the entries it uses.
    std::array<int32, kMaxFollowedQueues> cursors_{};
    // Kept as a member so that repeated loads reuse the memory.
    std::vector<uint8_t> stateBytes_;
    bool monoInput_ = false;  // the host asked for a mono input bus
};

tresult Instance::process(ProcessData& data) {
    // The sample size has to be checked before the channels are taken, because channelsOf reads
    // the 32-bit member of the union.
    if (data.symbolicSampleSize != kSample32 || data.numSamples < 0) return kInvalidArgument;
    const Channels channels = channelsOf(data);
    if (!active_.load(std::memory_order_acquire)) {
        // The output is cleared even though an error is returned, so a host that plays the buffers
        // anyway does not get leftovers.
        silence(channels, data.numSamples);
        return kNotInitialized;
    }
    // A block that could not be rendered (an instance never prepared
    // prepares here, and that can run out of memory) is silence, and the next
    // block tries again.
    const bool rendered = guarded(false, [&] {
        runSegments(data, channels);
        return true;
    });
    // The failure may come after some segments were rendered, so the whole block is cleared and
    // not just the rest.
    if (!rendered) {
        silence(channels, data.numSamples);
        return kOutOfMemory;
    }
    return kResultOk;
}

// The block is cut where parameter points fall: the points at or before a
// cut apply, then the frames up to the next point render. Offsets run from
// 0 to numSamples (a point at numSamples holds from the next block on);
// anything outside is taken to the nearer end. With every point at offset 0
// the block renders whole, as a VST 2.4 host's block after its setParameter
// calls.
void Instance::runSegments(ProcessData& data, const Channels& channels) {
    const int32 frames = data.numSamples;
    IParameterChanges* changes = data.inputParameterChanges;
    // Without a change list the count is 0, which keeps `changes` from being used in both loops
    // below. A negative count is taken as 0.
    const int32 queueCount = changes != nullptr ? std::max(changes->getParameterCount(), 0) : 0;
    const int32 followed = std::min(queueCount, kMaxFollowedQueues);
    std::fill(cursors_.begin(), cursors_.begin() + followed, 0);
    // These queues have no cursor. Their points are applied in order before any frame renders, so
    // the last value of each holds for the whole block.
    for (int32 q = followed; q < queueCount; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) continue;
        const ParamID id = queue->getParameterId();
        for (int32 p = 0, n = queue->getPointCount(); p < n; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) == kResultOk) applyChange(id, value);
        }
    }

    int32 start = 0;
    for (;;) {
        // Each pass applies what is due at `start` and finds the nearest later point. For 512
        // frames with points at 0 and 200: the first is applied and 0 to 199 render, then the
        // second is applied and 200 to 511 render, and a last pass at 512 takes the points at the
        // end.
        int32 next = frames;
        for (int32 q = 0; q < followed; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) continue;
            const ParamID id = queue->getParameterId();
            const int32 points = queue->getPointCount();
            int32& cursor = cursors_[static_cast<size_t>(q)];
            while (cursor < points) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(cursor, offset, value) != kResultOk) {
                    // A point that cannot be read is passed over; without the step the loop would
                    // ask for it forever.
                    ++cursor;
                    continue;
                }
                // For a block of 512 frames, -5 becomes 0 and 600 becomes 512.
                offset = std::clamp(offset, 0, frames);
                // Strictly later points wait: the cursor stays put and the point is read again in
                // a later pass. As `next` is thereby always greater than `start`, each segment has
                // at least one frame and the outer loop ends.
                if (offset > start) {
                    next = std::min(next, offset);
                    break;
                }
                applyChange(id, value);
                ++cursor;
            }
        }
        // The test comes after the points have been applied, so changes at the very end of a
        // block, or in a block of no frames, still take effect.
        if (start >= frames) break;
        // Buffers are advanced to the segment's first frame; a missing one must stay null and not
        // become an offset from null.
        float* inputs[2] = {channels.in[0] ? channels.in[0] + start : nullptr,
                            channels.in[1] ? channels.in[1] + start : nullptr};
        float* outputs[2] = {channels.out[0] ? channels.out[0] + start : nullptr,
                             channels.out[1] ? channels.out[1] + start : nullptr};
        // Lives only for this pass, so the pointer passed below must not be kept beyond the call.
        const SegmentTime time{data.processContext, start};
        // A missing bus is passed as a null array, which is distinct from an array with a null
        // channel in it.
        plugin_->runBlock(channels.hasInput ? inputs : nullptr, channels.hasOutput ? outputs : nullptr, next - start,
                          readSegmentTime, &time);
        start = next;
    }
    // No output channel is declared silent, whatever the host left in the flags. hasOutput
    // guarantees that outputs[0] exists.
    if (channels.hasOutput) data.outputs[0].silenceFlags = 0;
}

tresult Instance::setComponentStateBytes(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    return guarded<tresult>(kOutOfMemory, [&] {
        // An oversized stream is refused before the plug-in sees any of it.
        if (!readStream(state, stateBytes_)) return kResultFalse;
        // The core refuses a broken state before it changes anything.
        if (!plugin_->setChunk(stateBytes_.data(), stateBytes_.size())) return kResultFalse;
        // Only a state that was accepted is announced, and only the first one after a program
        // selection; clearing the flag keeps later loads quiet.
        if (programAnnounced_) announceValues();
        programAnnounced_ = false;
        return kResultOk;
    });
}

tresult Instance::getParameterInfo(int32 index, vst3::ParameterInfo& info) {
    if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    // Bypass has to be tested before the program selector. With 8 parameters and no programs it
    // has index 8, which equals numParameters() and would otherwise be described as the selector.
    if (index == getParameterCount() - 1 && plugin_->getDescriptor().softBypass) {
        info.id = kVst3BypassParameterId;
        copyToString128(info.title, "Bypass");
        copyToString128(info.shortTitle, "Bypass");
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = kParameterCanAutomate | kParameterIsBypass;
        return kResultOk;
    }
    if (index == plugin_->numParameters()) {
        info.id = kVst3ProgramParameterId;
        copyToString128(info.title, "Program");
        copyToString128(info.shortTitle, "Program");
        // One step fewer than programs: five programs have four steps, which matches the spacing
        // of programToNormalized. The selector is not marked as automatable.
        info.stepCount = programCount() - 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = kParameterIsList | kParameterIsProgramChange;
        return kResultOk;
    }
    const vorn::ParameterInfo& p = plugin_->getParameterInfo(index);
    info.id = static_cast<ParamID>(index);
    copyToString128(info.title, p.name.c_str());
    copyToString128(info.shortTitle, p.name.c_str());
    copyToString128(info.units, p.unit.c_str());
    info.stepCount = parameterStepCount(p);
    // The default is stored as a plain value and converted here; the clamp keeps it within 0 to 1,
    // as the host expects.
    info.defaultNormalizedValue = clampUnit(p.toNormalized(p.defaultValue));
    info.flags = (p.automatable ? kParameterCanAutomate : 0) | (p.kind == ParameterKind::Choice ? kParameterIsList : 0);
    return kResultOk;
}

tresult Instance::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
    if (string == nullptr || std::isnan(value)) return kInvalidArgument;
    // Building the text may allocate, hence the guard.
    return guarded<tresult>(kOutOfMemory, [&] {
        if (isProgramSelector(id)) {
            copyToString128(string, plugin_->getProgram(normalizedToProgram(value)).name.c_str());
            return kResultOk;
        }
        if (isBypass(id)) {
            copyToString128(string, value >= 0.5 ? kBypassOn : kBypassOff);
            return kResultOk;
        }
        // Checked last, after the two special ids, so only an id that belongs to no parameter at
        // all gets here and is refused.
        if (!isParameter(id)) return kInvalidArgument;
        copyToString128(string,
                        plugin_->parameterText(static_cast<int32>(id), clampUnit(static_cast<float>(value))).c_str());
        return kResultOk;
    });
}

tresult Instance::getParamValueByString(ParamID id, TChar* string, ParamValue& value) {
    if (string == nullptr) return kInvalidArgument;
    return guarded<tresult>(kOutOfMemory, [&] {
        std::string text;
        // Text that cannot be converted is refused before any parameter is looked at.
        if (!copyFromUtf16(string, text)) return kResultFalse;
        if (isProgramSelector(id)) {
            for (int32 i = 0; i < programCount(); ++i)
                if (plugin_->getProgram(i).name == text) {
                    // The name has to match exactly, and if two programs share a name the first
                    // one is taken.
                    value = programToNormalized(i);
                    return kResultOk;
                }
            return kResultFalse;
        }
        if (isBypass(id)) {
            if (text != kBypassOn && text != kBypassOff) return kResultFalse;
            value = text == kBypassOn ? 1.0 : 0.0;
            return kResultOk;
        }
        if (!isParameter(id)) return kInvalidArgument;
        // Parsed into a local first, so the host's value is left alone when the text is not
        // understood.
        float normalized = 0.0f;
        if (!plugin_->parameterValueFromText(static_cast<int32>(id), text.c_str(), normalized)) return kResultFalse;
        value = normalized;
        return kResultOk;
    });
}

ParamValue Instance::normalizedParamToPlain(ParamID id, ParamValue value) {
    // There is no error result to return, so NaN is read as 0 before it can reach a clamp or a
    // conversion to integer.
    if (std::isnan(value)) value = 0.0;
    if (isParameter(id))
        return plugin_->getParameterInfo(static_cast<int32>(id)).toPlain(clampUnit(static_cast<float>(value)));
    // The plain value of the selector is the program's index.
    if (isProgramSelector(id)) return normalizedToProgram(value);
    if (isBypass(id)) return value >= 0.5 ? 1.0 : 0.0;
    return 0.0;
}

ParamValue Instance::plainParamToNormalized(ParamID id, ParamValue plain) {
    if (std::isnan(plain)) return 0.0;
    if (isParameter(id))
        return plainToNormalized(plugin_->getParameterInfo(static_cast<int32>(id)), static_cast<float>(plain));
    // The inner clamp brings the number into a range that an int32 can hold, the outer one into
    // the list. With five programs 2.6 rounds to 3 and gives 0.75, and 1e12 ends at program 4 and
    // gives 1.0. The selector exists only with at least one program, so the upper bound is never
    // below 0.
    if (isProgramSelector(id))
        return programToNormalized(
            std::clamp(static_cast<int32>(std::lround(std::clamp(plain, -1.0, 1e6))), 0, programCount() - 1));
    if (isBypass(id)) return plain >= 0.5 ? 1.0 : 0.0;
    return 0.0;
}

tresult Instance::setParamNormalized(ParamID id, ParamValue value) {
    if (std::isnan(value)) return kInvalidArgument;
    if (isParameter(id)) {
        // A plain parameter is only stored; the value came from the host, so it is not reported
        // back.
        plugin_->storeNormalized(static_cast<int32>(id), clampUnit(static_cast<float>(value)));
        return kResultOk;
    }
    if (isBypass(id)) {
        plugin_->setBypassed(value >= 0.5);
        return kResultOk;
    }
    if (!isProgramSelector(id)) return kInvalidArgument;
    // A program selected: its values are the parameters' values now, and the
    // host hears of each as an edit (a restart request from here would wait
    // for a lock some hosts hold during this call).
    plugin_->setProgram(normalizedToProgram(value));
    // Has to follow setProgram, because it reads the values back from the plug-in.
    announceValues();
    // Ardour reloading a session selects the saved program this way before it
    // gives back the saved state: the state's values are then announced too.
    programAnnounced_ = handler_ != nullptr;
    return kResultOk;
}

void Instance::announceValues() {
    // Without a handler there is nobody to tell; the values are changed all the same.
    if (handler_ == nullptr) return;
    for (int32 i = 0; i < plugin_->numParameters(); ++i) {
        const auto id = static_cast<ParamID>(i);
        // Each parameter gets its own complete edit. The loop covers the plug-in's own parameters,
        // not the program selector or bypass.
        handler_->beginEdit(id);
        handler_->performEdit(id, plugin_->getParameterNormalized(i));
        handler_->endEdit(id);
    }
}

// ---- The factory ------------------------------------------------------------------

class Factory final : public IPluginFactory2 {
public:
    Factory(const Vst3ClassIdentity& identity, PluginFactory factory) : identity_(identity), factory_(factory) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // The three identifiers share one pointer, since the interfaces form a single line of
        // inheritance.
        if (kFUnknownIid.matches(iid) || kPluginFactoryIid.matches(iid) || kPluginFactory2Iid.matches(iid)) {
            *obj = static_cast<IPluginFactory2*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Static storage: the count is kept for the host's sake, nothing is freed.
    uint32 addRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Stops at 0 where a plain subtraction would wrap to the largest uint32. When another thread
    // changes the count in between, the failed exchange reloads it and the loop tries again.
    uint32 release() override {
        uint32 count = references_.load(std::memory_order_relaxed);
        while (count > 0 && !references_.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {}
        return count > 0 ? count - 1 : 0;
    }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) return kInvalidArgument;
        // The descriptor is reached through a plug-in, so a temporary one is built for the query
        // and destroyed on return. The record is cleared only once that has worked.
        return guarded<tresult>(kOutOfMemory, [&] {
            const std::unique_ptr<Plugin> plugin(factory_());
            if (!plugin) return kOutOfMemory;
            std::memset(info, 0, sizeof *info);
            copyToChars(info->vendor, sizeof info->vendor, plugin->getDescriptor().vendorName);
            copyToChars(info->url, sizeof info->url, identity_.url);
            info->flags = kFactoryUnicode;
            return kResultOk;
        });
    }
    int32 countClasses() override { return 1; }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        // Filled by getClassInfo2 and then copied, so both queries describe the same class. It is
        // uninitialised until that call succeeds, which is why the result is checked before any
        // field is read.
        PClassInfo2 full;
        const tresult result = getClassInfo2(index, &full);
        if (result != kResultOk) return result;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, full.cid, sizeof info->cid);
        info->cardinality = full.cardinality;
        // Source and destination arrays have the same length, so the copy includes the terminator.
        std::memcpy(info->category, full.category, sizeof info->category);
        std::memcpy(info->name, full.name, sizeof info->name);
        return kResultOk;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override {
        if (info == nullptr || index != 0) return kInvalidArgument;
        return guarded<tresult>(kOutOfMemory, [&] {
            const std::unique_ptr<Plugin> plugin(factory_());
            if (!plugin) return kOutOfMemory;
            std::memset(info, 0, sizeof *info);
            // Copied as raw bytes; createInstance later compares the host's cid with the same
            // identity.
            std::memcpy(info->cid, identity_.classId.bytes, sizeof info->cid);
            info->cardinality = kManyInstances;
            copyToChars(info->category, sizeof info->category, kVst3Category);
            copyToChars(info->name, sizeof info->name, plugin->getDescriptor().effectName);
            info->classFlags = 0;  // processor and controller share one object
            copyToChars(info->subCategories, sizeof info->subCategories, identity_.subCategories);
            copyToChars(info->vendor, sizeof info->vendor, plugin->getDescriptor().vendorName);
            copyToChars(info->version, sizeof info->version,
                        vst3VersionString(plugin->getDescriptor().version).c_str());
            copyToChars(info->sdkVersion, sizeof info->sdkVersion, kVst3SdkVersion);
            return kResultOk;
        });
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr) return kInvalidArgument;
        if (!identity_.classId.matches(cid)) return kNoInterface;
        // The return type is spelled out because the lambda returns both nullptr and an Instance
        // pointer. If creating the instance throws, the unique pointer frees the plug-in and the
        // guard yields null.
        Instance* instance = guarded<Instance*>(nullptr, [&]() -> Instance* {
            std::unique_ptr<Plugin> plugin(factory_());
            if (!plugin) return nullptr;
            return new Instance(std::move(plugin));
        });
        if (instance == nullptr) return kOutOfMemory;
        // On success the count goes to 2 and the release below brings it to 1, the caller's. For
        // an interface that is not offered it stays at 1, so the release deletes the new instance
        // and *obj remains null.
        const tresult result = instance->queryInterface(iid, obj);
        instance->release();  // the caller's reference, if any, keeps it
        return result;
    }

private:
    // Only a reference is kept, so the identity has to live as long as the static factory.
    const Vst3ClassIdentity& identity_;
    PluginFactory factory_;
    // Starts at 0, unlike an instance's count, because vst3Factory adds a reference for each
    // caller.
    std::atomic<uint32> references_{0};
};

}  // namespace

IPluginFactory2* vst3Factory(const Vst3ClassIdentity& identity, PluginFactory factory) {
    // Constructed on the first call, with that call's arguments; later calls return the same
    // object and their arguments have no effect.
    static Factory instance(identity, factory);
    instance.addRef();
    return &instance;
}

std::string vst3VersionString(int32_t version) {
    char text[32];
    // Thousands, hundreds and the last two digits become the three parts: 1234 gives 1.2.34, and
    // 1005 gives 1.0.5.
    std::snprintf(text, sizeof text, "%d.%d.%d", version / 1000, version / 100 % 10, version % 100);
    return text;
}

}  // namespace vorn
