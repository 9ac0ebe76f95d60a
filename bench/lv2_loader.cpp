/*
 * Hosts one LV2 plug-in for a benchmark run. The constructor goes from library to descriptor to
 * parsed port list to instance, connects the ports whose storage is owned here and activates. A
 * failure on the way leaves a message and no instance, so run() may be called only after a
 * successful construction. Each run() points the audio ports at the caller's buffers, resets the
 * atom headers and then calls the plug-in. Host and plug-in share one URID table, so a type number
 * stored here means the same URI on both sides.
 */
#include "bench/lv2_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

namespace bench {

// The features handed to the plug-in, alive as long as the instance.
struct Lv2Effect::Features {
    std::vector<std::string> uris;  // URID n is uris[n - 1]
    // The plug-in gets `this` as its handle, and the options point at members, so a Features
    // object must keep its address; the owner holds it through a unique_ptr.
    LV2_URID_Map map{this, &Features::mapUri};
    LV2_URID_Unmap unmap{this, &Features::unmapUrid};
    int32_t minBlock = 1, maxBlock = 0;
    float sampleRate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* list[5] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

    // A linear search, then an append: a known URI gets its old number back, a new one the table's
    // new size. Numbers thus start at 1, and 0 stays free to mean no URID.
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& self = *static_cast<Features*>(handle);
        for (size_t i = 0; i < self.uris.size(); ++i)
            if (self.uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        self.uris.emplace_back(uri);
        return static_cast<LV2_URID>(self.uris.size());
    }
    static const char* unmapUrid(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        auto& self = *static_cast<Features*>(handle);
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }
    LV2_URID id(const char* uri) { return mapUri(this, uri); }

    Features(double rate, int32_t block) : maxBlock(block), sampleRate(static_cast<float>(rate)) {
        const LV2_URID intType = id(LV2_ATOM__Int), floatType = id(LV2_ATOM__Float);
        const auto option = [&](const char* key, LV2_URID type, const void* value) {
            // The size 4 fits both int32_t and float. The option holds a pointer to the member,
            // not a copy of its value.
            options.push_back({LV2_OPTIONS_INSTANCE, 0, id(key), 4, type, value});
        };
        option(LV2_BUF_SIZE__minBlockLength, intType, &minBlock);
        option(LV2_BUF_SIZE__maxBlockLength, intType, &maxBlock);
        option(LV2_BUF_SIZE__nominalBlockLength, intType, &maxBlock);
        option(LV2_PARAMETERS__sampleRate, floatType, &sampleRate);
        // The entry with key 0 and a null value ends the array.
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        // Taken after the last push_back, because growth may move the array.
        optionsFeature.data = options.data();
    }
};

Lv2Effect::Lv2Effect(const std::string& binary, const std::string& uri, const std::string& ports, double sampleRate,
                     int32_t maxBlock)
    : features_(std::make_unique<Features>(sampleRate, maxBlock)) {
    // RTLD_NOW resolves undefined functions at load, so a missing one fails here and not in the
    // middle of a run.
    library_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        error_ = "cannot load " + binary + ": " + dlerror();
        return;
    }
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
    if (entry == nullptr) {
        error_ = binary + " has no lv2_descriptor";
        return;
    }
    // The entry function returns null past its last plug-in, so a null descriptor_ after the loop
    // means that no URI matched.
    for (uint32_t i = 0; (descriptor_ = entry(i)) != nullptr; ++i)
        if (uri == descriptor_->URI) break;
    if (descriptor_ == nullptr) {
        error_ = binary + " holds no " + uri;
        return;
    }

    // The port list, read before instantiating so a malformed one fails early.
    struct Port {
        uint32_t index;
        std::string kind;
        float value;
    };
    std::vector<Port> list;
    std::istringstream words(ports);
    for (std::string word; words >> word;) {
        const size_t colon = word.find(':'), equals = word.find('=');
        // At least two characters must follow the colon. For "3:ci=0.5" the colon is at 1 and the
        // size is 8, giving index 3, kind "ci" and value 0.5; "3:a" fails, as 1 + 3 exceeds 3.
        if (colon == std::string::npos || colon + 3 > word.size()) {
            error_ = "malformed port " + word;
            return;
        }
        Port port{static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10)), word.substr(colon + 1, 2), 0.0f};
        if (equals != std::string::npos) port.value = std::strtof(word.c_str() + equals + 1, nullptr);
        list.push_back(port);
    }
    if (list.empty()) {
        error_ = "no ports given for " + uri;
        return;
    }
    uint32_t count = 0;
    // Sized by the highest index, not the number of ports: indices 0, 1 and 4 give five cells. The
    // size is settled before connecting, since the plug-in keeps pointers into this vector.
    for (const Port& port : list) count = std::max(count, port.index + 1);
    controls_.assign(count, 0.0f);
    // Mapped once here, so run() needs no string lookups.
    sequenceType_ = features_->id(LV2_ATOM__Sequence);
    chunkType_ = features_->id(LV2_ATOM__Chunk);

    instance_ = descriptor_->instantiate(descriptor_, sampleRate, binary.c_str(), features_->list);
    if (instance_ == nullptr) {
        error_ = uri + " did not instantiate";
        return;
    }
    for (const Port& port : list) {
        const std::string& k = port.kind;
        if (k == "ai" || k == "ao") {
            (k == "ai" ? audioIn_ : audioOut_).push_back(port.index);
        } else if (k == "ci" || k == "co") {
            controls_[port.index] = port.value;
            descriptor_->connect_port(instance_, port.index, &controls_[port.index]);
        } else if (k == "vi" || k == "vo") {
            // When cv_ grows, the inner vectors are moved and keep their heap storage, so pointers
            // already connected stay valid.
            cv_.emplace_back(static_cast<size_t>(maxBlock), 0.0f);
            descriptor_->connect_port(instance_, port.index, cv_.back().data());
        } else if (k == "ti" || k == "to") {
            atoms_.push_back({port.index, k == "ti", std::vector<uint64_t>(8192)});
        } else {
            error_ = "unknown port kind " + k;
            // The instance is not yet active, so it needs cleanup without deactivate. Clearing the
            // pointer makes ok() false and keeps the destructor from cleaning up again.
            descriptor_->cleanup(instance_);
            instance_ = nullptr;
            return;
        }
    }
    for (AtomPort& atom : atoms_) descriptor_->connect_port(instance_, atom.index, atom.buffer.data());
    // Null matches no real buffer, so the first run() connects every audio port.
    connectedIn_.assign(audioIn_.size(), nullptr);
    connectedOut_.assign(audioOut_.size(), nullptr);
    if (descriptor_->activate != nullptr) descriptor_->activate(instance_);
}

Lv2Effect::~Lv2Effect() {
    if (instance_ != nullptr) {
        if (descriptor_->deactivate != nullptr) descriptor_->deactivate(instance_);
        descriptor_->cleanup(instance_);
    }
    // The library stays loaded: a plug-in may leave threads or handlers behind.
}

void Lv2Effect::run(float** inputs, float** outputs, int32_t frames) {
    for (size_t i = 0; i < audioIn_.size(); ++i) {
        // Ports beyond the second share the second buffer.
        float* buffer = inputs[i < 2 ? i : 1];
        if (connectedIn_[i] != buffer) descriptor_->connect_port(instance_, audioIn_[i], connectedIn_[i] = buffer);
    }
    for (size_t i = 0; i < audioOut_.size(); ++i) {
        float* buffer = outputs[i < 2 ? i : 1];
        if (connectedOut_[i] != buffer) descriptor_->connect_port(instance_, audioOut_[i], connectedOut_[i] = buffer);
    }
    for (AtomPort& atom : atoms_) {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atom.buffer.data());
        if (atom.input) {
            // The size covers the sequence body alone, with no events after it, which is an empty
            // sequence; unit 0 means time stamps in frames.
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->atom.type = sequenceType_;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        } else {
            // The room offered excludes the atom header: 8192 * 8 - 8 = 65528 bytes. It is set
            // again before each run because the plug-in overwrites this header with what it wrote.
            sequence->atom.size = static_cast<uint32_t>(atom.buffer.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            sequence->atom.type = chunkType_;
        }
    }
    descriptor_->run(instance_, static_cast<uint32_t>(frames));
}

}  // namespace bench
