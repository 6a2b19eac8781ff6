// SHA-256 from nettle.
#include <nettle/sha2.h>

#include "shell/platform/online/sha256.h"

// The input may hold zero bytes, since its length comes from the view, not from a terminator.
DataDigest sha256Of(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    DataDigest out{};
    sha256_digest(&context, out.size(), out.data());
    return out;
}
