// SHA-256 in the page: @noble/hashes, a well-kept JavaScript library the page loads (sha256.js),
// called synchronously through library_grall.js.
#include "shell/platform/host/ending.h"
#include "shell/platform/online/sha256.h"

extern "C" int grall_sha256(const uint8_t* bytes, int length, uint8_t* out);

DataDigest sha256Of(std::string_view bytes) {
    DataDigest out{};
    if (!grall_sha256(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<int>(bytes.size()), out.data())) {
        failProgram("the page has no SHA-256 for an online session: its sha256.js did not load");
    }
    return out;
}
