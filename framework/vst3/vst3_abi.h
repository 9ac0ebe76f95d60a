// The VST3 binary interface as a host and a plug-in exchange it on Linux: the
// interfaces this project implements or calls (pure virtual classes whose
// vtables list the methods in the published order), their identifiers, the
// records passed between them and the constants. Written from the published
// interface description; every size and offset is pinned below for the 64-bit
// targets and for 32-bit ARM, so a layout slip fails the build, not a host.
//
// Rules the declarations follow: no data members and no virtual destructor in
// an interface (a destructor would add two vtable entries); an extension of an
// interface continues its table by deriving from it; `PLUGIN_API` is empty on
// Linux, so every method uses the platform's default C++ calling convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorn::vst3 {

using int8 = char;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];
using TUID = char[16];
using FIDString = const char8*;
using ParamID = uint32;
using ParamValue = double;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;

// Result codes: Linux is not a COM platform, so these are small integers.
enum : tresult {
    // Only kNoInterface is negative; the other refusals are positive, so callers have to compare
    // with kResultOk instead of testing the sign. kResultOk and kResultTrue share 0, which makes a
    // yes and a success the same answer.
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// An interface or class identifier: on Linux the four 32-bit words of its
// published form, each most significant byte first.
struct Uid {
    uint8 bytes[16];
    // Compares raw bytes, so a non-null `other` must point at 16 readable bytes and not at the
    // printed form of an identifier. Null simply does not match.
    bool matches(const void* other) const { return other != nullptr && std::memcmp(bytes, other, 16) == 0; }
    // The interface methods take identifiers as char arrays; this views the same storage as char
    // without copying it.
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
};

// Writes each word from its top byte down, whatever the machine's own byte order: 0x7A4D811C
// becomes the bytes 7A 4D 81 1C, the first with a shift of 24 and the last with a shift of 0.
// Being constexpr, it lets the identifiers below be compile-time constants.
constexpr Uid makeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    Uid uid{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) uid.bytes[w * 4 + b] = static_cast<uint8>(words[w] >> (24 - 8 * b));
    return uid;
}

// ---- Interface identifiers --------------------------------------------------

constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// queryInterface calls are answered by comparing against these values byte for byte. The layout
// checks further down cover sizes and offsets only, so a mistyped digit here would still compile
// and the interface would just never be found.
constexpr Uid kPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Uid kPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Uid kPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Uid kPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Uid kComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Uid kAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Uid kEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Uid kEditController2Iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
constexpr Uid kComponentHandlerIid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
constexpr Uid kUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr Uid kConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr Uid kBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr Uid kParameterChangesIid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
constexpr Uid kParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
constexpr Uid kEventListIid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
constexpr Uid kHostApplicationIid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
constexpr Uid kProcessContextRequirementsIid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

// ---- Records -----------------------------------------------------------------

struct PFactoryInfo {
    // The texts are stored inside the record, so no memory has to be freed across the binary
    // boundary. 64 + 256 + 128 bytes put flags at 448 and the end at 452.
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};
enum : int32 {
    // Single bits that can be combined. The values belong to the binary interface and have gaps,
    // so they must not be renumbered.
    kFactoryNoFlags = 0,
    kFactoryClassesDiscardable = 1,
    kFactoryComponentNonDiscardable = 8,
    kFactoryUnicode = 16
};

struct PClassInfo {
    // Holds the 16 raw bytes of the class identifier, which may include zeros, so it is copied by
    // size and not as a string.
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// Begins with the same four fields as PClassInfo at the same offsets; its own fields start at 116,
// the full size of the shorter record. The array lengths of the shared fields have to stay equal,
// because the factory copies them from one record to the other by size.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};
// The largest int32, used as a cardinality that puts no practical limit on the number of
// instances.
constexpr int32 kManyInstances = 0x7FFFFFFF;

// Three integers take 12 bytes and the name 128 units of two bytes, so busType follows at 12 + 256
// = 268.
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
// Media type, direction and bus type are all aliases of int32 and their constants start at 0, so
// the compiler does not notice swapped arguments: kAudio, kInput and kMain have the same value.
enum : int32 { kAudio = 0, kEvent = 1 };
enum : int32 { kInput = 0, kOutput = 1 };
enum : int32 { kMain = 0, kAux = 1 };
enum : uint32 { kDefaultActive = 1 };

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// The id and three texts of 256 bytes put stepCount at 772 and the double at 776. As 776 is a
// multiple of 8, no padding is needed before it; a field inserted earlier would move everything
// behind it.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, one less than the number of values: an on/off switch has 1, and 0 means
    // a continuous range.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
// Bits joined in ParameterInfo::flags. The numbering has gaps (bit 2 and bits 5 to 14), so a new
// flag cannot simply take the next free bit.
enum : int32 {
    kParameterCanAutomate = 1 << 0,
    kParameterIsReadOnly = 1 << 1,
    kParameterIsList = 1 << 3,
    kParameterIsHidden = 1 << 4,
    kParameterIsProgramChange = 1 << 15,
    kParameterIsBypass = 1 << 16,
};
constexpr ParamID kNoParamId = 0xFFFFFFFF;

// The three int32 fields end at byte 12, and the double needs a multiple of 8, so four bytes of
// padding come before sampleRate at 16.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};
enum : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum : int32 { kSample32 = 0, kSample64 = 1 };

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, the lowest for the first channel. A set bit marks a silent channel, so
    // 0 makes no claim of silence.
    uint64 silenceFlags;
    // Both members are the same pointer slot. Which one applies is decided by symbolicSampleSize
    // in ProcessData; the bus record itself does not tell.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

// The state bits say which of the optional fields carry a value: tempo counts only with
// kTempoValid, and the two cycle positions only with kCycleValid. A reader has to test the bit
// before using the field.
struct ProcessContext {
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};
// Bits of ProcessContext::state. The first three describe the transport itself; the others only
// vouch for a field of the record.
enum : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
};
// A separate set of bits, returned by getProcessContextRequirements(). The numbers overlap with
// the state bits above: bit 10 is kTempoValid there and kNeedTransportState here, and the compiler
// accepts either in place of the other.
enum : uint32 { kNeedTempo = 1 << 6, kNeedTimeSignature = 1 << 7, kNeedTransportState = 1 << 10 };

// ProcessData holds only pointers to these two, so the names are enough at this point.
class IParameterChanges;
class IEventList;

// Five int32 fields make 20 bytes. A 64-bit target pads to 24 before the first pointer and ends at
// 80 after seven pointers of 8 bytes; a 32-bit target needs no padding and ends at 48.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // The binding treats this pointer and processContext as optional, so null has to be expected
    // in both.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};
// The root is the top of the unit tree: its own id is 0, and -1 in parentUnitId says that nothing
// lies above it.
constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;

// An arrangement is a set of bits, one per speaker, so the number of set bits gives the channel
// count: 0x3 has two, 0x80000 has one.
constexpr SpeakerArrangement kSpeakerArrStereo = 0x3;    // left | right
constexpr SpeakerArrangement kSpeakerArrMono = 0x80000;  // the mono speaker, bit 19
constexpr uint32 kNoTail = 0;
// A marker and not a sample count; adding to it would wrap around to a small number.
constexpr uint32 kInfiniteTail = 0xFFFFFFFF;
enum : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// ---- Interfaces ----------------------------------------------------------------

class FUnknown {
public:
    // These three entries open the table of each interface below. A successful queryInterface
    // hands the caller a reference that it must release later; addRef and release return the count
    // after the change.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

class IBStream : public FUnknown {
public:
    // The result code and the byte count are reported separately, and the count may be smaller
    // than the number asked for, so callers loop.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both identifiers are typed as strings but point at 16 raw bytes, which may contain zeros;
    // string functions must not be used on them.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Derivation appends getClassInfo2 behind the entries of IPluginFactory, so one pointer also
// serves a caller that knows only the shorter interface.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

// Its table starts with the three FUnknown entries and the two of IPluginBase, which makes
// getControllerClassId the sixth entry.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// Derives straight from FUnknown, so an object that implements this beside IComponent contains
// more than one FUnknown base and has to choose one of them when it casts.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 getProcessContextRequirements() = 0;
};

// Implemented by the host and called by the plug-in. One edit is the sequence beginEdit,
// performEdit, endEdit with the same id.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};

// Declared only for the return type of createView; returning null needs no definition.
class IPlugView;

// setState and getState have the same signatures as in IComponent, although they concern the
// controller's own stream. setComponentState receives the component's stream.
class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

// Lists are enumerated by index but programs are looked up by list id, so listIndex and listId are
// not interchangeable even though both are int32.
class IUnitInfo : public FUnknown {
public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, const char8* attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

// The changes of one parameter within one block: each point pairs a sample offset, counted from
// the start of the block, with a normalised value.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    // The index counts the queues present in this block, not the parameters; the queue's
    // getParameterId() tells which parameter it belongs to.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

// ---- Layout checks -------------------------------------------------------------

constexpr bool kPointers64 = sizeof(void*) == 8;

// The factory copies a Uid into a TUID field by size, so the two must be equally large.
static_assert(sizeof(Uid) == 16 && sizeof(TUID) == 16);
static_assert(sizeof(TBool) == 1 && sizeof(TChar) == 2 && sizeof(String128) == 256);

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);

static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);

static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12);

static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
              offsetof(ParameterInfo, flags) == 788);

static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8 && offsetof(ProcessSetup, sampleRate) == 16);

// With 4-byte pointers the union ends at 20, but the 8-byte alignment of silenceFlags rounds the
// record up to 24, so one size holds for both kinds of target.
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16);

static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);

// The last field ends at 108 and the 8-byte alignment rounds that up to 112. A target that aligns
// double to 4 bytes inside records stops here at compile time.
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);

static_assert(sizeof(ProcessData) == (kPointers64 ? 80 : 48) && alignof(ProcessData) == (kPointers64 ? 8 : 4));
static_assert(offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == (kPointers64 ? 24 : 20) &&
              offsetof(ProcessData, outputs) == (kPointers64 ? 32 : 24) &&
              offsetof(ProcessData, inputParameterChanges) == (kPointers64 ? 40 : 28) &&
              offsetof(ProcessData, outputParameterChanges) == (kPointers64 ? 48 : 32) &&
              offsetof(ProcessData, inputEvents) == (kPointers64 ? 56 : 36) &&
              offsetof(ProcessData, outputEvents) == (kPointers64 ? 64 : 40) &&
              offsetof(ProcessData, processContext) == (kPointers64 ? 72 : 44));

static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);

// An interface object is one vtable pointer and nothing else.
static_assert(sizeof(IEditController) == sizeof(void*) && sizeof(IAudioProcessor) == sizeof(void*));

}  // namespace vorn::vst3
