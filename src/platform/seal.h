// Sealing of small secrets (account passwords) for the current user.
//
// A secret is encrypted with AES-256-GCM under a random 32-byte key that is
// kept per user in the configuration folder (config_dir()/seal.key), apart
// from the data folder, so a copied data folder or a backup carries nothing
// that opens it. Sealed form: one version byte, a 12-byte random nonce, the
// ciphertext and the 16-byte tag. A fixed text of the system is bound in as
// associated data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvid {

// Where the user's sealing key lives.
std::filesystem::path seal_key_path();

// Seals `plain` (any length, also empty). Makes the key on first use: the
// key file is written under a temporary name and linked into place, so two
// processes that start at once end up with one key. Fails when no key can be
// read or made, or the cipher fails.
Result<std::string> seal_bytes(std::string_view plain);

// Opens what seal_bytes made. None when the key is missing or another one,
// or the bytes were damaged or are not a sealed value. Never creates a key.
std::optional<std::string> unseal_bytes(std::string_view sealed);

}  // namespace corvid
