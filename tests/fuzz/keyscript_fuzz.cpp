// The key-script reader on any bytes, then every key it read named again as --record writes it:
// the names read back as the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/platform/host/keyscript.h"

namespace {

// The script line that types these keys at this tick, in the notation --record writes.
std::string scriptLine(const KeyScriptEntry& entry) {
    std::string line = std::to_string(entry.tick);
    for (const TypedKey& key : entry.keys) line += " " + keyScriptName(key);
    return line + "\n";
}

std::string polledForm(TypedKey key) {
    if (key.character == 0) return std::string{'\0', static_cast<char>(key.scanCode)};
    return std::string(1, static_cast<char>(key.character));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    KeyScript script;
    std::string error;
    if (!parseKeyScript(text, "fuzz.keys", script, error)) {
        if (error.rfind("fuzz.keys:", 0) != 0) std::abort();  // the message names file and line
        return 0;
    }
    std::string rewritten;
    if (script.seed) rewritten = "seed " + std::to_string(*script.seed) + "\n";
    for (const KeyScriptEntry& entry : script.entries) {
        rewritten += scriptLine(entry);
        for (const TypedKey& key : entry.keys) {
            if (keyScriptName(polledForm(key)) != keyScriptName(key)) std::abort();
        }
    }
    KeyScript again;
    if (!parseKeyScript(rewritten, "fuzz.keys", again, error)) std::abort();
    if (again.seed != script.seed || again.entries.size() != script.entries.size()) std::abort();
    for (size_t i = 0; i < script.entries.size(); ++i) {
        if (again.entries[i].tick != script.entries[i].tick ||
            again.entries[i].keys != script.entries[i].keys) {
            std::abort();
        }
    }
    return 0;
}
