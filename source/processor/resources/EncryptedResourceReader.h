#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Container of one enciphered engine table, little-endian throughout:
//   bytes 0-3   magic "OLF1"
//   bytes 4-11  payload length L (unsigned 64-bit)
//   bytes 12-19 FNV-1a 64-bit hash of the deciphered payload
//   bytes 20-31 96-bit ChaCha20 nonce of this table
//   bytes 32-   the payload, enciphered with ChaCha20 keystream blocks 1, 2, 3, ...
// A container is exactly 32 + L bytes long. All tables share the program's key.
//
// Plain C++ (no JUCE): the generator in tools/ builds from this file too.
namespace EncryptedContainer
{
constexpr std::size_t headerSize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t blockSize = 64;

// Block counters run from 1 to 2^32 - 1, so a payload holds at most that many blocks.
constexpr std::uint64_t maxPayloadSize = 0xFFFFFFFFull * blockSize;
} // namespace EncryptedContainer

// The ChaCha20 block function (RFC 8439, section 2.3) for any 256-bit key given as eight
// little-endian words: the 64 keystream bytes of block `counter` under the 12-byte `nonce`.
void chacha20Block (const std::uint32_t key[8], std::uint32_t counter, const std::uint8_t* nonce, std::uint8_t* out) noexcept;

// Keystream block `counter` under the program's own key; fills and returns `out` (64 bytes).
std::uint8_t* computeKeystreamBlock (std::uint8_t* out, std::uint32_t counter, const std::uint8_t* nonce) noexcept;

// FNV-1a 64-bit hash (offset basis 14695981039346656037, prime 1099511628211).
std::uint64_t fnv1a64 (const std::uint8_t* data, std::size_t size) noexcept;

// Checks and deciphers one container; throws std::runtime_error with a message that ends in
// `name` when the container is missing, malformed or damaged.
std::vector<std::uint8_t> readEncryptedResource (const std::uint8_t* data, std::size_t size, const char* name);
