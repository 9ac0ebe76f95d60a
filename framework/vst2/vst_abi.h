// The VST 2.4 binary interface as a host and a plug-in exchange it on Linux:
// record layouts, entry-point signatures and constants. Written from the
// published interface description; every size and offset is pinned below for
// the 64-bit and 32-bit ABIs, so a layout slip fails the build, not a host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/four_char_code.h"

namespace vorn::vst {

using int32 = std::int32_t;
using intptr = std::intptr_t;

// Declared ahead because the function types below take a pointer to the record, while the record
// itself stores pointers of those types.
struct AEffect;

using HostCallback = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float opt);
using DispatcherProc = intptr (*)(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32 sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32 sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32 index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32 index);
using PluginMainProc = AEffect* (*)(HostCallback host);

using vorn::fourCharCode;

// The characters are packed with the first in the highest byte: 'V' 0x56, 's' 0x73, 't' 0x74, 'P'
// 0x50 give 0x56737450, as pinned below.
constexpr int32 kEffectMagic = fourCharCode('V', 's', 't', 'P');

// The record through which host and plug-in reach each other: the host calls the function pointers
// and reads the counts and flags directly from memory. Members may not be reordered, resized or
// removed, even the deprecated ones, because both sides rely on their offsets.
struct AEffect {
    int32 magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // deprecated accumulating entry
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    // These counts are read without a call, so they should agree with what the dispatcher answers
    // from the plugin and its descriptor.
    int32 numPrograms;
    int32 numParams;
    int32 numInputs;
    int32 numOutputs;
    int32 flags;
    // On 64-bit, 4 bytes of padding come before this member, since flags ends at 60 and a
    // pointer-sized integer must start at a multiple of 8.
    intptr resvd1;
    intptr resvd2;
    int32 initialDelay;
    int32 realQualities;  // deprecated
    int32 offQualities;   // deprecated
    float ioRatio;        // deprecated
    void* object;
    void* user;
    int32 uniqueID;
    int32 version;
    // Overwrites the output buffers, in contrast to the accumulating process entry above.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Spare room that brings the record to its fixed size: 136 + 56 = 192 bytes on 64-bit and 88 +
    // 56 = 144 on 32-bit.
    char future[56];
};

// Single bits to be combined with OR: a synth with replacing output and chunk state has 16 + 32 +
// 256 = 304.
enum EffectFlags : int32 {
    effFlagsHasEditor = 1,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

// Requests the plug-in sends to the host, and the ones a general host answers.
enum HostOpcode : int32 {
    // The numbers are part of the interface and have gaps, so each is written out; a new entry
    // needs its published number, not the next free one.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // The value argument carries the wanted TimeInfoFlags, and the result is the address of a
    // VstTimeInfo or null.
    audioMasterGetTime = 7,
    // ptr carries a VstEvents list, the same shape that effProcessEvents brings in the other
    // direction.
    audioMasterProcessEvents = 8,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Requests the host sends through the dispatcher, numbered 0 to 79.
enum EffectOpcode : int32 {
    // The list is kept complete, although dispatchOpcode has cases for only part of it; the others
    // fall to its default answer of 0.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // value tells on from off: nonzero switches processing on, 0 switches it off.
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    // The host passes the address of a pointer in ptr; the plug-in stores the data's address there
    // and returns the size in bytes.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    // Despite the digit in its name, this converts a text to a parameter value; the text comes in
    // ptr.
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    // ptr is a VstParameterProperties for the plug-in to fill, and a result of 0 means that
    // nothing was filled in.
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

enum PlugCategory : int32 { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };
// Sent as the value of effSetProcessPrecision; the 64-bit choice belongs with
// processDoubleReplacing.
enum ProcessPrecision : int32 { kVstProcessPrecision32 = 0, kVstProcessPrecision64 = 1 };

// The host's transport position for the current block. The eight doubles come first, so the record
// has no padding and the same offsets on both ABIs, even where a double is aligned to only 4
// bytes.
struct VstTimeInfo {
    // Counted in samples, while ppqPos, barStartPos and the cycle limits are counted in quarter
    // notes.
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    int32 smpteOffset;
    int32 smpteFrameRate;
    int32 samplesToNextClock;
    // Says which of the fields above can be relied on, and so has to be read before them.
    int32 flags;
};

// One word holds two kinds of bits. Those up to 128 describe the state of transport and
// automation; those from 256 on each vouch for a field or group of fields in VstTimeInfo. The
// second kind also serves as the request mask for audioMasterGetTime.
enum TimeInfoFlags : int32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 2,
    kVstTransportCycleActive = 4,
    kVstTransportRecording = 8,
    kVstAutomationWriting = 64,
    kVstAutomationReading = 128,
    kVstNanosValid = 256,
    kVstPpqPosValid = 512,
    kVstTempoValid = 1024,
    kVstBarsValid = 2048,
    // One bit covers both cycle positions; whether the cycle is switched on is a separate matter,
    // told by kVstTransportCycleActive.
    kVstCyclePosValid = 4096,
    kVstTimeSigValid = 8192,
    kVstSmpteValid = 16384,
    kVstClockValid = 32768,
};

// The type decides which record an event pointer really leads to, so it must be checked before a
// cast.
enum EventType : int32 { kVstMidiType = 1, kVstSysExType = 6 };

// The common head of all events. The first four members have the same order and offsets in
// VstMidiEvent, which lets a receiver read type through this record before it knows the kind.
struct VstEvent {
    int32 type;
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    // Fills the record to 32 bytes, the size of a VstMidiEvent; its content depends on type.
    char data[16];
};

struct VstMidiEvent {
    int32 type;
    int32 byteSize;
    // Position of the event in samples from the start of the block.
    int32 deltaFrames;
    int32 flags;
    int32 noteLength;
    int32 noteOffset;
    // Up to three message bytes, status first; the fourth is there to fill the word. As plain char
    // may be signed, convert to uint8_t before comparing with a status value.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The host allocates room for numEvents pointers; two are declared.
struct VstEvents {
    // The number of entries actually in use, which may exceed the two declared below.
    int32 numEvents;
    intptr reserved;
    // The real array runs on past the declared end, so sizeof(VstEvents) does not give the size of
    // a longer list. On 64-bit, a list of 5 events takes 16 + 5 * 8 = 56 bytes.
    VstEvent* events[2];
};

// Describes one input or output channel. The plug-in writes it into memory the host provides, so a
// text that overruns its array would spill into the next members.
struct VstPinProperties {
    char label[64];
    int32 flags;
    int32 arrangementType;
    // Holds 7 characters and the zero, enough for a label such as "Out12".
    char shortLabel[8];
    char future[48];
};

// Bits to combine: the first pin of a stereo pair reports 1 + 2 = 3.
enum PinFlags : int32 { kVstPinIsActive = 1, kVstPinIsStereo = 2, kVstPinUseSpeaker = 4 };

// Describes one parameter to the host. The float steps and the integer limits are alternatives,
// and flags says which of them are filled in.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    // Without the matching bit here, a value in the members below has no meaning to the host.
    int32 flags;
    int32 minInteger;
    int32 maxInteger;
    int32 stepInteger;
    int32 largeStepInteger;
    char shortLabel[8];
    // Four 16-bit members in a row take 8 bytes, which keeps categoryLabel at offset 112 without
    // padding.
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// An integer or choice parameter, as the dispatcher reports it, has 2 + 8 = 10; a toggle has 1 and
// a continuous one 0.
enum ParameterFlags : int32 {
    kVstParameterIsSwitch = 1,
    kVstParameterUsesIntegerMinMax = 2,
    kVstParameterUsesFloatStep = 4,
    kVstParameterUsesIntStep = 8,
    kVstParameterSupportsDisplayIndex = 16,
    kVstParameterSupportsDisplayCategory = 32,
    kVstParameterCanRamp = 64,
};

// ---- Layout pins -----------------------------------------------------------

constexpr bool kIs64Bit = sizeof(void*) == 8;
// Host answers and chunk sizes pass through intptr, and some of them are addresses, so it must
// hold a whole pointer.
static_assert(sizeof(intptr) == sizeof(void*), "intptr is pointer-sized");
// pick() treats whatever is not 64-bit as 32-bit, which is sound only while these two sizes are
// the only ones.
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "only 32- and 64-bit ABIs exist");

// Chooses the expected number for the ABI being compiled: pick(192, 144) is 192 where pointers
// have 8 bytes and 144 where they have 4. Records without pointers or intptr members are pinned
// with plain numbers instead.
constexpr std::size_t pick(std::size_t offset64, std::size_t offset32) { return kIs64Bit ? offset64 : offset32; }

static_assert(sizeof(AEffect) == pick(192, 144));
static_assert(offsetof(AEffect, magic) == 0);
// The first offset that differs: magic ends at 4, and a 64-bit pointer has to wait until 8.
static_assert(offsetof(AEffect, dispatcher) == pick(8, 4));
static_assert(offsetof(AEffect, process) == pick(16, 8));
static_assert(offsetof(AEffect, setParameter) == pick(24, 12));
static_assert(offsetof(AEffect, getParameter) == pick(32, 16));
static_assert(offsetof(AEffect, numPrograms) == pick(40, 20));
static_assert(offsetof(AEffect, numParams) == pick(44, 24));
static_assert(offsetof(AEffect, numInputs) == pick(48, 28));
static_assert(offsetof(AEffect, numOutputs) == pick(52, 32));
static_assert(offsetof(AEffect, flags) == pick(56, 36));
// flags ends at 60 on 64-bit, so this pin also fixes the second gap; on 32-bit the members follow
// each other directly.
static_assert(offsetof(AEffect, resvd1) == pick(64, 40));
static_assert(offsetof(AEffect, resvd2) == pick(72, 44));
static_assert(offsetof(AEffect, initialDelay) == pick(80, 48));
static_assert(offsetof(AEffect, realQualities) == pick(84, 52));
static_assert(offsetof(AEffect, offQualities) == pick(88, 56));
static_assert(offsetof(AEffect, ioRatio) == pick(92, 60));
static_assert(offsetof(AEffect, object) == pick(96, 64));
static_assert(offsetof(AEffect, user) == pick(104, 68));
static_assert(offsetof(AEffect, uniqueID) == pick(112, 72));
static_assert(offsetof(AEffect, version) == pick(116, 76));
static_assert(offsetof(AEffect, processReplacing) == pick(120, 80));
static_assert(offsetof(AEffect, processDoubleReplacing) == pick(128, 84));
static_assert(offsetof(AEffect, future) == pick(136, 88));
static_assert(kEffectMagic == 0x56737450);

// Eight doubles and six 32-bit integers: 64 + 24 = 88, with no gap on either ABI.
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, samplePos) == 0);
static_assert(offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, nanoSeconds) == 16);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);

static_assert(sizeof(VstEvent) == 32);
static_assert(offsetof(VstEvent, type) == 0);
static_assert(offsetof(VstEvent, byteSize) == 4);
static_assert(offsetof(VstEvent, deltaFrames) == 8);
static_assert(offsetof(VstEvent, flags) == 12);
static_assert(offsetof(VstEvent, data) == 16);

// Equal to the size of VstEvent, and the first four offsets match as well; reading one record
// through a pointer to the other depends on these pins.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, type) == 0);
static_assert(offsetof(VstMidiEvent, byteSize) == 4);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, flags) == 12);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(offsetof(VstMidiEvent, reserved1) == 30);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);

static_assert(sizeof(VstEvents) == pick(32, 16));
static_assert(offsetof(VstEvents, numEvents) == 0);
// On 64-bit, 4 bytes of padding follow numEvents, and so the pointer array starts at 16 rather
// than 12.
static_assert(offsetof(VstEvents, reserved) == pick(8, 4));
static_assert(offsetof(VstEvents, events) == pick(16, 8));

// The members add up without padding: 64 + 4 + 4 + 8 + 48 = 128.
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, label) == 0);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(offsetof(VstPinProperties, future) == 80);

// The last spare block starts at 136 and has 16 bytes, which gives 152 on both ABIs.
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, stepFloat) == 0);
static_assert(offsetof(VstParameterProperties, smallStepFloat) == 4);
static_assert(offsetof(VstParameterProperties, largeStepFloat) == 8);
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, maxInteger) == 84);
static_assert(offsetof(VstParameterProperties, stepInteger) == 88);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, category) == 106);
static_assert(offsetof(VstParameterProperties, numParametersInCategory) == 108);
static_assert(offsetof(VstParameterProperties, reserved) == 110);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(offsetof(VstParameterProperties, future) == 136);

}  // namespace vorn::vst
