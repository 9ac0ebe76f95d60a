/*
 * Takes a path to a running plug-in in stages, each of which can refuse with a reason: the file,
 * its ELF header, the library, the entry point's answer and the returned record. Once the record
 * passes, a PluginInstance owns both library and record, and its destructor undoes the setup in
 * reverse. Later calls go through the function pointers in the record. resume() and suspend()
 * bracket rendering, with `running_` keeping the pair balanced.
 */
#include "tools/vsthost/plugin_instance.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/vsthost/errors.h"
#include "tools/vstload/vst_library.h"

namespace vsthost {

namespace {

// Counts no real plug-in comes near; a record past them is garbage.
constexpr int32_t kMaxChannels = 256;
// These bounds also limit the loops that ask the plug-in for a text per parameter or program.
constexpr int32_t kMaxParameters = 100000;
constexpr int32_t kMaxPrograms = 100000;

// Room for any text request; the interface's own limits are 8 to 64 bytes.
constexpr size_t kTextBufferSize = 1024;

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw HostError(ExitStatus::pluginLoad, "cannot load plug-in '" + path + "': " + reason);
}

// stat follows symbolic links, so a link to a library passes. The separate cases exist to give a
// clearer reason than the loader would.
void checkFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) fail(path, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail(path, "it is a directory, not a shared library");
    if (!S_ISREG(info.st_mode)) fail(path, "it is not a regular file");
}

const char* machineName(unsigned machine) {
    switch (machine) {
        case EM_X86_64: return "x86-64";
        case EM_386: return "32-bit x86";
        case EM_AARCH64: return "AArch64";
        case EM_ARM: return "32-bit ARM";
        default: return nullptr;
    }
}

// The ELF header tells a library for another machine before dlopen does (its
// message is "cannot open shared object file" under some loaders).
void checkMachine(const std::string& path) {
    // The 16 identification bytes are followed by the two-byte file type and the two-byte machine
    // number, so 20 bytes reach far enough, with the machine at offsets 18 and 19.
    unsigned char ident[EI_NIDENT + 4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) fail(path, std::strerror(errno));
    const size_t got = std::fread(ident, 1, sizeof ident, file);
    std::fclose(file);
    if (got < sizeof ident || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        fail(path, "it is not a shared library (no ELF header)");
    // The header is stored in the target's own byte order, which need not be this host's. The
    // bytes 3e 00 in a little-endian file give 62, which is EM_X86_64.
    const bool little = ident[EI_DATA] == ELFDATA2LSB;
    const unsigned machine = little ? ident[EI_NIDENT + 2] | (ident[EI_NIDENT + 3] << 8)
                                    : (ident[EI_NIDENT + 2] << 8) | ident[EI_NIDENT + 3];
    const bool is64 = ident[EI_CLASS] == ELFCLASS64;
#if defined(__x86_64__)
    const unsigned own = EM_X86_64;
#elif defined(__aarch64__)
    const unsigned own = EM_AARCH64;
#elif defined(__arm__)
    const unsigned own = EM_ARM;
#elif defined(__i386__)
    const unsigned own = EM_386;
#else
    const unsigned own = machine;  // an unlisted machine: dlopen judges
#endif
    // The word size is compared as well, because a library can carry the same machine number and
    // still use another pointer size.
    if (machine != own || is64 != (sizeof(void*) == 8)) {
        const char* theirs = machineName(machine);
        fail(path, std::string("it is a library for ") +
                       (theirs ? theirs : "another machine (ELF machine " + std::to_string(machine) + ")") +
                       ", and this vsthost runs " + (machineName(own) ? machineName(own) : "another") +
                       " code: use the vsthost built for that machine");
    }
}

std::string fourChars(int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xff);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// The record must be one a host can drive; anything else is refused before
// a single call goes through it.
void checkRecord(const std::string& path, const vst::AEffect& e) {
    // The magic comes first, since without it the other fields have no known meaning.
    if (e.magic != vst::kEffectMagic)
        fail(path, "VSTPluginMain returned a record without the VST magic 'VstP' (found '" + fourChars(e.magic) +
                       "'): not a VST 2.4 plug-in");
    if (e.dispatcher == nullptr) fail(path, "its record has no dispatcher");
    // One of the two is enough, because process() falls back to the accumulating function.
    if (e.processReplacing == nullptr && e.process == nullptr) fail(path, "its record has no process function");
    if (e.setParameter == nullptr || e.getParameter == nullptr) fail(path, "its record has no parameter functions");
    // The limit itself is allowed: 256 channels pass, 257 or -1 do not.
    const auto outOfRange = [](int32_t n, int32_t max) { return n < 0 || n > max; };
    if (outOfRange(e.numInputs, kMaxChannels) || outOfRange(e.numOutputs, kMaxChannels))
        fail(path, "it reports an impossible channel count (" + std::to_string(e.numInputs) + " in, " +
                       std::to_string(e.numOutputs) + " out)");
    if (outOfRange(e.numParams, kMaxParameters))
        fail(path, "it reports an impossible parameter count (" + std::to_string(e.numParams) + ")");
    if (outOfRange(e.numPrograms, kMaxPrograms))
        fail(path, "it reports an impossible program count (" + std::to_string(e.numPrograms) + ")");
}

}  // namespace

std::unique_ptr<PluginInstance> PluginInstance::load(const std::string& path, vst::HostCallback callback,
                                                     double sampleRate, int32_t blockSize) {
    checkFile(path);
    checkMachine(path);
    std::string error;
    const vstload::Library library = vstload::open(path, error);
    if (library.handle == nullptr) fail(path, error);
    const vst::PluginMainProc entry = library.entry;

    // The plug-in may call `callback` before this returns, so the host must be ready to answer by
    // the time load() is called.
    vst::AEffect* effect = entry(callback);
    if (effect == nullptr) {
        // No instance owns the library yet, so it has to be released here by hand.
        dlclose(library.handle);
        fail(path, "VSTPluginMain returned no plug-in (the plug-in refused to start)");
    }
    // A record that fails the checks is not safe to close through: on failure
    // the library stays loaded until the process ends.
    checkRecord(path, *effect);

    // From here on the instance owns the handle and the record, so an exception in the calls below
    // closes the plug-in and unloads it. The constructor is private, which rules out
    // std::make_unique.
    std::unique_ptr<PluginInstance> instance(new PluginInstance(path, library.handle, effect));
    // effOpen goes ahead of the other requests. The rate travels in the float argument and the
    // block size in `value`. Processing stays off until resume().
    instance->dispatch(vst::effOpen);
    instance->dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    instance->dispatch(vst::effSetBlockSize, 0, blockSize);
    instance->dispatch(vst::effSetProcessPrecision, 0, vst::kVstProcessPrecision32);
    return instance;
}

PluginInstance::PluginInstance(std::string path, void* library, vst::AEffect* effect)
    : path_(std::move(path)), library_(library), effect_(effect) {}

// The order matters: processing stops before the close, and the library goes last because effClose
// still runs code inside it. `effect_` must not be used after the close.
PluginInstance::~PluginInstance() {
    suspend();
    effect_->dispatcher(effect_, vst::effClose, 0, 0, nullptr, 0.0f);
    dlclose(library_);
}

vst::intptr PluginInstance::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// `result` receives the dispatcher's own answer, which lets programNames() tell an unsupported
// request from an empty name. Leading blanks are kept, so callers that compare names trim them.
std::string PluginInstance::text(vst::int32 opcode, vst::int32 index, vst::intptr* result) {
    std::vector<char> buffer(kTextBufferSize, '\0');
    const vst::intptr answer = dispatch(opcode, index, 0, buffer.data());
    if (result != nullptr) *result = answer;
    // Ends the text even when the plug-in has filled the whole buffer.
    buffer.back() = '\0';
    std::string text(buffer.data());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

float PluginInstance::getParameter(int32_t index) { return effect_->getParameter(effect_, index); }

void PluginInstance::setParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }

// A second call does nothing, so the plug-in sees each switch once. suspend() sends the opposite
// requests in the opposite order.
void PluginInstance::resume() {
    if (running_) return;
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    running_ = true;
}

void PluginInstance::suspend() {
    if (!running_) return;
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    running_ = false;
}

// `inputs` and `outputs` need one pointer per channel the record declares, each to at least
// `frames` samples.
void PluginInstance::process(float** inputs, float** outputs, int32_t frames) {
    if (effect_->processReplacing != nullptr) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
        return;
    }
    // The old function adds to what the buffers hold, so without clearing, the previous block
    // would sound again.
    for (int32_t channel = 0; channel < effect_->numOutputs; ++channel)
        std::fill(outputs[channel], outputs[channel] + frames, 0.0f);
    effect_->process(effect_, inputs, outputs, frames);
}

}  // namespace vsthost
