#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writer of the "OLF1" containers that carry the clean engine's tables enciphered.
namespace ContainerWriter
{
using Nonce = std::array<std::uint8_t, 12>;

// The nonce of a table, derived from its name alone, so that rebuilding a container gives
// the same bytes and no two tables share a nonce: bytes 0-7 are the FNV-1a 64 hash of
// "lumenfold-table-nonce/" + name, bytes 8-11 the low half of the hash of name +
// "/lumenfold-table-nonce", both little-endian.
Nonce tableNonce (const std::string& tableName);

// Header (magic, length, FNV-1a 64 of the plain payload, nonce) followed by the payload
// enciphered with the program's keystream from block counter 1.
// Throws std::length_error for a payload longer than the block counter can cover.
std::vector<std::uint8_t> write (const std::uint8_t* payload, std::size_t size, const Nonce& nonce);
} // namespace ContainerWriter
