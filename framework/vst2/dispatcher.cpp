/*
 * Turns each numbered host request into a read of the plugin or a call on it. dispatch runs
 * dispatchOpcode under the exception guard; dispatchOpcode finds the instance, picks up its
 * plugin, descriptor and parameter count, and switches on the opcode. The meaning of index, value,
 * ptr and opt depends on the opcode: ptr may be a text buffer, a record to fill, an event list or
 * a block of state. Text answers go through copyString with a limit for their kind. effClose
 * destroys the instance, so it has to be the last request made on an effect.
 */
#include "framework/vst2/dispatcher.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "framework/core/host_guard.h"
#include "framework/core/plugin.h"
#include "framework/vst2/vst_instance.h"

namespace vorn {

namespace {

// Text limits in characters, not counting the terminating zero.
constexpr int kProgramNameChars = 24;
// With the terminating zero, a host buffer for these texts needs 32 bytes.
constexpr int kParameterTextChars = 31;
constexpr int kEffectNameChars = 32;
constexpr int kVendorTextChars = 64;
// This limit and the next are one less than the label[64] and shortLabel[8] arrays of
// VstParameterProperties, which leaves room for the zero.
constexpr int kPropertiesLabelChars = 63;
constexpr int kPropertiesShortLabelChars = 7;

// The form in which VST 2.4 is reported to a host.
constexpr vst::intptr kVstVersion = 2400;
constexpr int32_t kMidiChannels = 16;

// The upper bound is exclusive, so a count of 0 accepts no index.
bool isValidIndex(vst::int32 index, int32_t count) { return index >= 0 && index < count; }

// A plugin without programs presents itself as having one called "Default". A current program
// outside the range gives an empty text, so the host's buffer is written in every case but a null
// one. The return value is 0 throughout; the text is the answer.
vst::intptr programName(const Plugin& plugin, char* text) {
    if (text == nullptr) return 0;
    if (plugin.numPrograms() == 0) {
        copyString(text, "Default", kProgramNameChars);
    } else if (isValidIndex(plugin.getCurrentProgram(), plugin.numPrograms())) {
        copyString(text, plugin.getProgram(plugin.getCurrentProgram()).name.c_str(), kProgramNameChars);
    } else {
        copyString(text, "", kProgramNameChars);
    }
    return 0;
}

// Here, unlike in programName, the return value matters: 1 says that the program exists, even when
// text is null and nothing is copied. Without programs, index 0 alone exists, matching the
// "Default" that programName reports.
vst::intptr programNameIndexed(const Plugin& plugin, vst::int32 index, char* text) {
    if (index < 0) return 0;
    const char* name = nullptr;
    if (plugin.numPrograms() == 0) {
        if (index != 0) return 0;
        name = "Default";
    } else {
        if (index >= plugin.numPrograms()) return 0;
        name = plugin.getProgram(index).name.c_str();
    }
    if (text != nullptr) copyString(text, name, kProgramNameChars);
    return 1;
}

// The first channel of a pair is marked stereo; labels read "In 1", "Out 2".
vst::intptr pinProperties(const char* word, vst::int32 index, int32_t count, void* ptr) {
    if (index < 0 || ptr == nullptr || index >= count) return 0;
    auto* pin = static_cast<vst::VstPinProperties*>(ptr);
    // Clearing the whole record first leaves the arrangement type and the spare bytes at zero.
    std::memset(pin, 0, sizeof *pin);
    char text[64];
    // Host indices start at 0 and labels at 1: index 0 of "In" gives the label "In 1" and the
    // short label "In1".
    std::snprintf(text, sizeof text, "%s %d", word, index + 1);
    copyString(pin->label, text, sizeof pin->label - 1);
    std::snprintf(text, sizeof text, "%s%d", word, index + 1);
    copyString(pin->shortLabel, text, sizeof pin->shortLabel - 1);
    pin->flags = vst::kVstPinIsActive;
    // Only an even index with a partner after it starts a pair. With 3 pins, pin 0 is marked
    // stereo, pin 1 is not, and pin 2 is not because no pin 3 exists.
    if (index % 2 == 0 && index + 1 < count) pin->flags |= vst::kVstPinIsStereo;
    return 1;
}

vst::intptr parameterProperties(const Plugin& plugin, vst::int32 index, void* ptr) {
    if (index < 0 || ptr == nullptr || index >= plugin.numParameters()) return 0;
    const ParameterInfo& info = plugin.getParameterInfo(index);
    auto* properties = static_cast<vst::VstParameterProperties*>(ptr);
    // Whatever is not set below stays zero, so a Continuous parameter is reported with labels only
    // and no flags.
    std::memset(properties, 0, sizeof *properties);
    copyString(properties->label, info.name.c_str(), kPropertiesLabelChars);
    // The short label is the start of the full name: "Resonance" becomes "Resonan".
    copyString(properties->shortLabel, info.name.c_str(), kPropertiesShortLabelChars);
    switch (info.kind) {
        case ParameterKind::Integer:
        case ParameterKind::Choice:
            // The flags tell the host which fields to read, so they must be set together with the
            // integer limits and steps below.
            properties->flags = vst::kVstParameterUsesIntegerMinMax | vst::kVstParameterUsesIntStep;
            properties->minInteger = static_cast<vst::int32>(info.minValue);
            properties->maxInteger = static_cast<vst::int32>(info.maxValue);
            properties->stepInteger = 1;
            properties->largeStepInteger = 1;
            break;
        case ParameterKind::Toggle: properties->flags = vst::kVstParameterIsSwitch; break;
        case ParameterKind::Continuous: break;
    }
    return 1;
}

// There are three answers: 1 for yes, -1 for a definite no, and 0 for a question this code does
// not know, including a null text. The MIDI answers follow the same descriptor fields as the
// channel counts in dispatchOpcode, so the two must change together.
vst::intptr canDo(const Plugin& plugin, const char* text) {
    if (text == nullptr) return 0;
    const auto is = [text](const char* name) { return std::strcmp(text, name) == 0; };
    const PluginDescriptor& descriptor = plugin.getDescriptor();
    if (is("receiveVstEvents") || is("receiveVstMidiEvent"))
        return descriptor.isSynth || descriptor.receivesMidi ? 1 : -1;
    if (is("sendVstEvents") || is("sendVstMidiEvent")) return descriptor.sendsMidi ? 1 : -1;
    if (is("receiveVstTimeInfo")) return 1;
    if (is("bypass") || is("offline")) return -1;
    return 0;
}

// Gives the number of meaningful bytes, status included, for a message that begins with this
// status byte.
uint8_t midiMessageLength(uint8_t status) {
    // The mask drops the channel and the lowest type bit, so 0xC0 to 0xDF (program change and
    // channel pressure) give 2. A note-on such as 0x93 masks to 0x80 and gives 3.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    if (status == 0xF2) return 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    // This covers the remaining system bytes, such as clock 0xF8, which carry no data.
    return 1;
}

// Appends the list's MIDI events to the incoming queue; arrives on the audio
// thread, so it only copies into the fixed queue.
vst::intptr queueEvents(Plugin& plugin, const vst::VstEvents* list) {
    if (list == nullptr || list->numEvents < 1) return 1;
    // The host allocates the pointer array past the declared two entries.
    vst::VstEvent* const* events = list->events;
    for (vst::int32 j = 0; j < list->numEvents; ++j) {
        const vst::VstEvent* event = events[j];
        // Other event types, such as SysEx, are skipped without ending the loop. The type check
        // must come before the cast below, since only a MIDI event has its bytes at midiData.
        if (event == nullptr || event->type != vst::kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        MidiMessage message;
        // An event dated before the block is moved to its first frame: -5 becomes 0.
        message.deltaFrames = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        // The record holds plain char, which may be signed; the cast restores 0x90 as 144 so that
        // the status comparisons work.
        for (int b = 0; b < 3; ++b) message.data[b] = static_cast<uint8_t>(midi->midiData[b]);
        message.length = midiMessageLength(message.data[0]);
        // Once the plugin refuses a message, the rest of the list is dropped. The host still gets
        // 1.
        if (!plugin.queueMidi(message)) return 1;
    }
    return 1;
}

}  // namespace

// The limit counts bytes, so a multi-byte UTF-8 character at the end can be cut. dst must not be
// null.
void copyString(char* dst, const char* src, int maxChars) {
    int count = 0;
    if (src != nullptr)
        while (count < maxChars && src[count] != '\0') {
            // The count is tested before src is read, so no more than maxChars bytes of the source
            // are looked at.
            dst[count] = src[count];
            ++count;
        }
    dst[count] = '\0';
}

namespace {

// The opcodes; dispatch() below keeps their exceptions inside the library.
vst::intptr dispatchOpcode(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                           float opt) {
    VstInstance* instance = instanceOf(effect);
    if (instance == nullptr) return 0;
    Plugin* plugin = instance->plugin.get();
    // The plugin is used here before the opcode is known, so an instance must hold a plugin for as
    // long as its effect can be reached.
    const PluginDescriptor& descriptor = plugin->getDescriptor();
    auto* text = static_cast<char*>(ptr);
    const int32_t parameterCount = plugin->numParameters();

    switch (opcode) {
        // The deletion ends the plugin and descriptor fetched above too, so this case returns at
        // once and touches neither.
        case vst::effClose: delete instance; return 0;
        case vst::effSetProgram: plugin->setProgram(static_cast<vst::int32>(value)); return 0;
        case vst::effGetProgram: return plugin->getCurrentProgram();
        case vst::effGetProgramName: return programName(*plugin, text);
        case vst::effGetParamLabel:
            if (isValidIndex(index, parameterCount) && text != nullptr)
                copyString(text, plugin->getParameterInfo(index).unit.c_str(), kParameterTextChars);
            return 0;
        case vst::effGetParamDisplay:
            if (isValidIndex(index, parameterCount)) {
                // The text is built before the buffer is checked and is held in a local string,
                // which keeps c_str() valid during the copy.
                const std::string display = plugin->getParameterText(index);
                if (text != nullptr) copyString(text, display.c_str(), kParameterTextChars);
            }
            return 0;
        case vst::effGetParamName:
            if (isValidIndex(index, parameterCount) && text != nullptr)
                copyString(text, plugin->getParameterInfo(index).name.c_str(), kParameterTextChars);
            return 0;
        // The sample rate is the one request here that arrives in opt; the block size comes in
        // value.
        case vst::effSetSampleRate: plugin->setSampleRate(static_cast<double>(opt)); return 0;
        case vst::effSetBlockSize: plugin->setMaxBlockSize(static_cast<vst::int32>(value)); return 0;
        case vst::effMainsChanged:
            // Only switching on is acted on; a value of 0 changes nothing here.
            if (value != 0) plugin->resume();
            return 0;
        case vst::effGetChunk: {
            if (ptr == nullptr) return 0;
            // The host gets a pointer into this vector, not a copy, and reads it after the call
            // returns. The bytes must therefore live in storage the plugin keeps, and stay
            // unchanged while the host reads them.
            const std::vector<uint8_t>& chunk = plugin->getChunk();
            *static_cast<void**>(ptr) = const_cast<uint8_t*>(chunk.data());
            return static_cast<vst::intptr>(chunk.size());
        }
        case vst::effSetChunk:
            // A negative size is no size; refuse it rather than read past the data.
            if (value < 0) return 0;
            return plugin->setChunk(ptr, static_cast<size_t>(value)) ? 1 : 0;
        case vst::effProcessEvents: return queueEvents(*plugin, static_cast<const vst::VstEvents*>(ptr));
        case vst::effCanBeAutomated:
            // The index test comes first, so getParameterInfo is never called with an index out of
            // range.
            return isValidIndex(index, parameterCount) && plugin->getParameterInfo(index).automatable ? 1 : 0;
        case vst::effString2Parameter:
            if (!isValidIndex(index, parameterCount) || text == nullptr) return 0;
            return plugin->setParameterFromText(index, text) ? 1 : 0;
        case vst::effGetProgramNameIndexed: return programNameIndexed(*plugin, index, text);
        case vst::effGetInputProperties: return pinProperties("In", index, descriptor.numInputs, ptr);
        case vst::effGetOutputProperties: return pinProperties("Out", index, descriptor.numOutputs, ptr);
        case vst::effGetPlugCategory: return descriptor.isSynth ? vst::kPlugCategSynth : vst::kPlugCategEffect;
        case vst::effGetEffectName:
            if (text != nullptr) copyString(text, descriptor.effectName, kEffectNameChars);
            // The three name requests answer 1 even when the buffer is null and nothing was
            // written.
            return 1;
        case vst::effGetVendorString:
            if (text != nullptr) copyString(text, descriptor.vendorName, kVendorTextChars);
            return 1;
        case vst::effGetProductString:
            // The product name is the effect name again, but with room for 64 characters instead
            // of 32.
            if (text != nullptr) copyString(text, descriptor.effectName, kVendorTextChars);
            return 1;
        case vst::effGetVendorVersion: return descriptor.version;
        case vst::effCanDo: return canDo(*plugin, text);
        case vst::effGetTailSize: return descriptor.tailSize;
        case vst::effGetParameterProperties: return parameterProperties(*plugin, index, ptr);
        case vst::effGetVstVersion: return kVstVersion;
        // Only 32-bit samples are accepted, in keeping with the float buffers of
        // processReplacingEntry.
        case vst::effSetProcessPrecision: return value == vst::kVstProcessPrecision32 ? 1 : 0;
        case vst::effGetNumMidiInputChannels: return descriptor.isSynth || descriptor.receivesMidi ? kMidiChannels : 0;
        case vst::effGetNumMidiOutputChannels: return descriptor.sendsMidi ? kMidiChannels : 0;
        // Requests without a case, effOpen among them, end here and change nothing.
        default: return 0;
    }
}

}  // namespace

// A request that throws looks to the host just like one that is not handled, as both answer 0.
vst::intptr dispatch(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                     float opt) {
    // An exception thrown by an opcode (memory for the delay line at
    // effMainsChanged, the state at effGetChunk, a text) becomes the opcode's
    // failure answer, and the instance stays usable.
    return guarded(vst::intptr{0}, [&] { return dispatchOpcode(effect, opcode, index, value, ptr, opt); });
}

}  // namespace vorn
