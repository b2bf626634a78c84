// Checksums of the undo journal: CRC-32 over each record, SHA-256 of the bytes a paste wrote.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace emb {

// CRC-32 (the reflected 0xEDB88320 polynomial of zlib and PNG); `crc` continues an earlier
// value, 0 to start.
std::uint32_t Crc32(std::span<const unsigned char> bytes, std::uint32_t crc = 0);

using Digest = std::array<unsigned char, 32>;

// SHA-256 of `bytes`.
Digest Sha256(std::span<const unsigned char> bytes);

}  // namespace emb
