/*
 * Loads a VST3 library through dlopen and plays the host to it, from the module entry to rendered
 * audio. module() or openModule() supplies the entry points, Factory takes the class at index 0
 * from them, and Instance creates that class and keeps the interfaces it answers. Parameter points
 * gathered in an instance's `changes` travel with its next block, between start() and stop().
 * Set-up steps that cannot be done without end the process through fail(), while calls a test may
 * expect to be refused hand back their result.
 */
#include "tests/support/vst3_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testvst3 {

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "vst3 host: %s (%s)\n", what, libraryPath());
    std::abort();
}

}  // namespace

namespace {

// A function-local static, built on first use, so it is ready even when another static's
// initialiser asks for the path. Returning a reference lets useLibrary() write the string that
// libraryPath() reads.
std::string& configuredPath() {
#ifdef BREVOLT_VST3_LIBRARY
    static std::string path = BREVOLT_VST3_LIBRARY;
#else
    static std::string path;
#endif
    return path;
}

}  // namespace

// The pointer looks into the configured string, so a later useLibrary() can invalidate it; copy
// the text to keep it.
const char* libraryPath() { return configuredPath().c_str(); }

void useLibrary(const std::string& path) { configuredPath() = path; }

// Cuts the path at the last "/Contents/": "/t/A.vst3/Contents/x/A.so" gives "/t/A.vst3". A library
// outside such a folder gives an empty string.
std::string bundlePath() {
    std::string path = libraryPath();
    const size_t contents = path.rfind("/Contents/");
    return contents == std::string::npos ? std::string() : path.substr(0, contents);
}

// `opened` is written only on success; after a failure it keeps what it held and the library's
// handle has been closed again.
bool openModule(const std::string& path, Module& opened, std::string& error) {
    Module m;
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call in the middle of a test. RTLD_LOCAL keeps one copy's symbols from serving libraries
    // loaded later.
    m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle == nullptr) {
        error = dlerror();
        return false;
    }
    m.entry = reinterpret_cast<bool (*)(void*)>(dlsym(m.handle, "ModuleEntry"));
    m.exit = reinterpret_cast<bool (*)()>(dlsym(m.handle, "ModuleExit"));
    m.getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(m.handle, "GetPluginFactory"));
    if (m.entry == nullptr || m.exit == nullptr || m.getFactory == nullptr) {
        error = "an entry point is missing";
    } else if (!m.entry(m.handle)) {
        error = "ModuleEntry refused";
    } else {
        opened = m;
        return true;
    }
    // Both failures end here without ModuleExit, because ModuleEntry either was not called or
    // returned false.
    dlclose(m.handle);
    return false;
}

// The two results are taken separately so that a failed ModuleExit does not skip dlclose. Release
// every object made from the module first, since its code may be unmapped here; afterwards the
// pointers are null and the module cannot be closed again.
bool closeModule(Module& opened) {
    const bool exited = opened.exit();
    const bool closed = dlclose(opened.handle) == 0;
    opened = Module{};
    return exited && closed;
}

const Module& module() {
    // The initialiser runs once, so a path set after the first call changes what libraryPath()
    // says but not the module in use.
    static const Module loaded = [] {
        Module m;
        std::string error;
        if (!openModule(libraryPath(), m, error)) fail(error.c_str());
        return m;
    }();
    return loaded;
}

// ---- Host objects ---------------------------------------------------------------

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    ++reads;
    if (numBytes < 0 || buffer == nullptr) return kInvalidArgument;
    // A seek may leave `position` past the end, and the inner min keeps the unsigned subtraction
    // from wrapping: 10 bytes at position 14 leave 10 - 10 = 0. At position 6 a request for 8 gets
    // 4. Reading at the end is thus a success with a count of 0.
    size_t n = std::min<size_t>(static_cast<size_t>(numBytes), bytes.size() - std::min(position, bytes.size()));
    // Forces short reads, so a reader has to loop until it has everything: with a limit of 3,
    // those 4 bytes take two calls.
    if (readLimit > 0) n = std::min<size_t>(n, static_cast<size_t>(readLimit));
    if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytes < 0 || buffer == nullptr) return kInvalidArgument;
    // Grows the vector only when the write passes its end; bytes inside it are overwritten. After
    // a seek past the end the gap becomes zeros: 4 bytes, position 6 and a write of 2 give 8
    // bytes, with bytes 4 and 5 zero.
    if (bytes.size() < position + static_cast<size_t>(numBytes)) bytes.resize(position + static_cast<size_t>(numBytes));
    std::memcpy(bytes.data() + position, buffer, static_cast<size_t>(numBytes));
    position += static_cast<size_t>(numBytes);
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    // A mode other than set or current counts from the end: 10 bytes and an offset of -4 give
    // position 6.
    int64 base = mode == kIBSeekSet   ? 0
                 : mode == kIBSeekCur ? static_cast<int64>(position)
                                      : static_cast<int64>(bytes.size());
    // Tested before the cast, which would turn a negative sum into a huge position; a refused seek
    // leaves the position where it was.
    if (base + pos < 0) return kInvalidArgument;
    position = static_cast<size_t>(base + pos);
    if (result != nullptr) *result = static_cast<int64>(position);
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count) return kInvalidArgument;
    sampleOffset = offsets[static_cast<size_t>(index)];
    value = values[static_cast<size_t>(index)];
    return kResultOk;
}

// Points are kept in the order of the calls, neither sorted by offset nor merged, so the caller
// adds them in time order. A full queue leaves `index` untouched.
tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    if (count >= kCapacity) return kResultFalse;
    offsets[static_cast<size_t>(count)] = sampleOffset;
    values[static_cast<size_t>(count)] = value;
    index = count++;
    return kResultOk;
}

// The queue is lent without a reference being added; it lives inside this object's array.
IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < count ? &queues[static_cast<size_t>(index)] : nullptr;
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < count; ++i)
        if (queues[static_cast<size_t>(i)].id == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    if (count >= kQueues) return nullptr;
    ParamQueue& queue = queues[static_cast<size_t>(count)];
    queue.id = id;
    // clear() resets only the outer count, so a reused slot still holds the last block's points
    // until this line drops them.
    queue.count = 0;
    index = count++;
    return &queue;
}

// Aborts when there is no room, since a silently lost point would look like a fault of the
// plug-in.
void ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    if (queue == nullptr) fail("too many parameter queues in one block");
    int32 point = 0;
    if (queue->addPoint(offset, value, point) != kResultOk) fail("too many points in one queue");
}

tresult ComponentHandler::beginEdit(ParamID) {
    ++begins;
    return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue value) {
    edits.push_back({id, value});
    return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID) {
    ++ends;
    return kResultOk;
}
tresult ComponentHandler::restartComponent(int32) {
    ++restarts;
    return kResultOk;
}

tresult HostApplication::getName(String128 name) {
    toUtf16("brevolt test host", name);
    return kResultOk;
}

// ---- Factory and instance -----------------------------------------------------

Factory::Factory(const Module& from) {
    factory_ = from.getFactory();
    if (factory_ == nullptr) fail("GetPluginFactory returned null");
    void* second = nullptr;
    // IPluginFactory2 is optional: second() stays null when the factory does not answer it. When
    // it does, the answer carries a reference that the destructor gives back.
    if (factory_->queryInterface(kPluginFactory2Iid.data(), &second) == kResultOk)
        second_ = static_cast<IPluginFactory2*>(second);
    if (factory_->countClasses() < 1 || factory_->getClassInfo(0, &classInfo_) != kResultOk) fail("no class");
}

Factory::~Factory() {
    if (second_ != nullptr) second_->release();
    factory_->release();
}

namespace {

// A found interface comes with a reference the caller must release; null means it was refused.
template <typename Interface>
Interface* query(FUnknown* object, const Uid& iid) {
    void* found = nullptr;
    if (object->queryInterface(iid.data(), &found) != kResultOk) return nullptr;
    return static_cast<Interface*>(found);
}

HostApplication& hostApplication() {
    static HostApplication application;
    return application;
}

}  // namespace

Instance::Instance(bool withHandler) : Instance(module(), withHandler) {}

// The factory is released when this constructor ends, while the component lives on by the
// reference createInstance gave. Only `units` may stay null; tests must check it before use.
Instance::Instance(const Module& from, bool withHandler) {
    Factory factory(from);
    void* made = nullptr;
    if (factory->createInstance(factory.classId(), kComponentIid.data(), &made) != kResultOk || made == nullptr)
        fail("createInstance failed");
    component = static_cast<IComponent*>(made);
    processor = query<IAudioProcessor>(component, kAudioProcessorIid);
    controller = query<IEditController>(component, kEditControllerIid);
    units = query<IUnitInfo>(component, kUnitInfoIid);
    if (processor == nullptr || controller == nullptr) fail("no processor or controller on the component");
    // The controller was queried from the component, so initialize is called through both
    // interfaces, and the destructor answers each with a terminate.
    if (component->initialize(&hostApplication()) != kResultOk) fail("component initialize failed");
    if (controller->initialize(&hostApplication()) != kResultOk) fail("controller initialize failed");
    if (withHandler && controller->setComponentHandler(&handler) != kResultOk) fail("setComponentHandler failed");
}

Instance::~Instance() {
    if (active_) stop();
    // The handler is a member of this instance, so the plug-in has to let go of it before it is
    // destroyed.
    controller->setComponentHandler(nullptr);
    controller->terminate();
    component->terminate();
    if (units != nullptr) units->release();
    controller->release();
    processor->release();
    component->release();
}

tresult Instance::setup(double sampleRate, int32 maxBlock) {
    ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    return processor->setupProcessing(setup);
}

// The order is the VST3 one: setupProcessing while inactive, then setActive, then setProcessing.
// Only this method sets `active_`, so a test that activates the component directly must also
// deactivate it.
void Instance::start(double sampleRate, int32 maxBlock) {
    if (setup(sampleRate, maxBlock) != kResultOk) fail("setupProcessing refused");
    if (component->setActive(1) != kResultOk) fail("setActive refused");
    processor->setProcessing(1);
    active_ = true;
}

void Instance::stop() {
    processor->setProcessing(0);
    component->setActive(0);
    active_ = false;
}

tresult Instance::processMonoIn(float* in, float* outL, float* outR, int32 frames, ProcessContext* context) {
    return processWith(1, in, nullptr, outL, outR, frames, context);
}

tresult Instance::process(float* inL, float* inR, float* outL, float* outR, int32 frames, ProcessContext* context) {
    return processWith(2, inL, inR, outL, outR, frames, context);
}

// Describes one input bus of one or two channels and one stereo output bus. The bus structures and
// pointer arrays are locals, valid only during the call; for mono input the second pointer is null
// and the channel count is 1.
tresult Instance::processWith(int32 inputChannels, float* inL, float* inR, float* outL, float* outR, int32 frames,
                              ProcessContext* context) {
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    AudioBusBuffers in{};
    in.numChannels = inputChannels;
    in.channelBuffers32 = inputs;
    AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = outputs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &changes;
    data.processContext = context;
    const tresult result = processor->process(data);
    // Cleared even if the block was refused, so the same points never reach a second block.
    changes.clear();
    return result;
}

// `inR` must be at least as long as `inL`, and `blockSize` positive, or the loop would not
// advance. The outputs must be other vectors than the inputs, because they are zeroed first. 1000
// frames in blocks of 256 run as 256, 256, 256 and 232.
void Instance::render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                      std::vector<float>& outR, int32 blockSize) {
    outL.assign(inL.size(), 0.0f);
    outR.assign(inR.size(), 0.0f);
    std::vector<float> l(static_cast<size_t>(blockSize)), r(static_cast<size_t>(blockSize));
    for (size_t done = 0; done < inL.size();) {
        const auto n = static_cast<int32>(std::min<size_t>(static_cast<size_t>(blockSize), inL.size() - done));
        // The inputs are const but process() takes writable pointers, so each block is copied to
        // scratch buffers; output goes straight to its place in the result.
        std::copy_n(inL.begin() + static_cast<std::ptrdiff_t>(done), n, l.begin());
        std::copy_n(inR.begin() + static_cast<std::ptrdiff_t>(done), n, r.begin());
        process(l.data(), r.data(), outL.data() + done, outR.data() + done, n);
        done += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> Instance::componentState() {
    MemoryStream stream;
    if (component->getState(&stream) != kResultOk) fail("component getState failed");
    return stream.bytes;
}

tresult Instance::setComponentState(const std::vector<uint8_t>& bytes) {
    MemoryStream stream(bytes);
    return component->setState(&stream);
}

std::vector<uint8_t> Instance::controllerState() {
    MemoryStream stream;
    if (controller->getState(&stream) != kResultOk) fail("controller getState failed");
    return stream.bytes;
}

// A refusal comes back as text, so a comparison in a test fails with something readable.
std::string Instance::text(ParamID id, ParamValue value) {
    String128 out{};
    if (controller->getParamStringByValue(id, value, out) != kResultOk) return "(refused)";
    return ascii(out);
}

std::string ascii(const TChar* text) {
    std::string out;
    // Stops at a terminator or after 128 units, so a full String128 without one is not overrun.
    // Each unit outside ASCII becomes one '?', hence a surrogate pair becomes two.
    for (size_t i = 0; i < 128 && text[i] != 0; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

void toUtf16(const std::string& text, String128 out) {
    size_t n = 0;
    // Stops at 127 so the terminator fits in the last unit. The cast prevents sign extension: byte
    // 0xE9 becomes 0x00E9, not 0xFFE9. Bytes are widened one by one, not decoded as UTF-8.
    for (; n < text.size() && n < 127; ++n) out[n] = static_cast<unsigned char>(text[n]);
    out[n] = 0;
}

}  // namespace testvst3
