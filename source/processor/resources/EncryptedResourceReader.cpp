/*
 * Deciphers the program's embedded resource containers. readEncryptedResource checks the header:
 * the magic, the declared length against the bytes present, and the counter limit. It then XORs
 * the payload with ChaCha20 keystream blocks numbered from 1 and accepts the result only if its
 * FNV-1a hash matches the stored one. computeKeystreamBlock rebuilds the key word by word through
 * programKeyWord for each block and clears it afterwards. Every failure throws std::runtime_error
 * with the container's name appended.
 */
#include "processor/resources/EncryptedResourceReader.h"

#include <stdexcept>
#include <string>

namespace
{
inline std::uint32_t rotl (std::uint32_t v, int n) noexcept
{
    n &= 31;
    // n == 0 is handled apart because v >> 32 on a 32-bit value is undefined.
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}

// Built from single bytes, so the result does not depend on host byte order or on the pointer's
// alignment.
inline std::uint32_t readLE32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

inline std::uint64_t readLE64 (const std::uint8_t* p) noexcept
{
    return (std::uint64_t) readLE32 (p) | ((std::uint64_t) readLE32 (p + 4) << 32);
}

inline void writeLE32 (std::uint8_t* p, std::uint32_t v) noexcept
{
    p[0] = (std::uint8_t) v;
    p[1] = (std::uint8_t) (v >> 8);
    p[2] = (std::uint8_t) (v >> 16);
    p[3] = (std::uint8_t) (v >> 24);
}

inline void quarterRound (std::uint32_t* x, int a, int b, int c, int d) noexcept
{
    x[a] += x[b]; x[d] ^= x[a]; x[d] = rotl (x[d], 16);
    x[c] += x[d]; x[b] ^= x[c]; x[b] = rotl (x[b], 12);
    x[a] += x[b]; x[d] ^= x[a]; x[d] = rotl (x[d], 8);
    x[c] += x[d]; x[b] ^= x[c]; x[b] = rotl (x[b], 7);
}

// The program's key word i, put together from two tables so that the key appears nowhere
// as one value.
std::uint32_t programKeyWord (int i) noexcept
{
    static constexpr std::uint32_t mixed[8] = { 0x1ac2ae3fu, 0x118f6cafu, 0xa1ba9b6cu, 0x5a72557du,
                                                0xf50071d8u, 0x37c7e21fu, 0x334b3094u, 0x8b3b1d71u };
    static constexpr std::uint32_t mask[8] = { 0x03aca71eu, 0xf06b5057u, 0x64f719dbu, 0x5282731au,
                                               0xa5b71903u, 0x65e6a563u, 0x3b5baa9bu, 0x2cc1adb8u };
    // i must be 0 to 7. The rotation amount 5 * i + 3 runs from 3 to 38; rotl keeps only its low
    // five bits, so i = 6 gives 33 and rotates by 1.
    return rotl (mixed[i], 5 * i + 3) ^ mask[i];
}

[[noreturn]] void fail (const char* prefix, const char* name)
{
    // A null name gives the prefix alone as the message.
    throw std::runtime_error (std::string (prefix) + (name != nullptr ? name : ""));
}
} // namespace

void chacha20Block (const std::uint32_t key[8], std::uint32_t counter, const std::uint8_t* nonce, std::uint8_t* out) noexcept
{
    // Words 0-3 are the standard ChaCha20 constants, 4-11 the key, 12 the block counter and 13-15
    // the nonce.
    std::uint32_t input[16] = { 0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u };
    for (int i = 0; i < 8; ++i)
        input[4 + i] = key[i];
    input[12] = counter;
    input[13] = readLE32 (nonce);
    input[14] = readLE32 (nonce + 4);
    input[15] = readLE32 (nonce + 8);

    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = input[i];

    // Ten passes of four column and four diagonal quarter rounds make ChaCha20's 20 rounds.
    for (int round = 0; round < 10; ++round)
    {
        quarterRound (x, 0, 4, 8, 12);
        quarterRound (x, 1, 5, 9, 13);
        quarterRound (x, 2, 6, 10, 14);
        quarterRound (x, 3, 7, 11, 15);
        quarterRound (x, 0, 5, 10, 15);
        quarterRound (x, 1, 6, 11, 12);
        quarterRound (x, 2, 7, 8, 13);
        quarterRound (x, 3, 4, 9, 14);
    }

    for (int i = 0; i < 16; ++i)
        writeLE32 (out + 4 * i, x[i] + input[i]);
}

std::uint8_t* computeKeystreamBlock (std::uint8_t* out, std::uint32_t counter, const std::uint8_t* nonce) noexcept
{
    std::uint32_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = programKeyWord (i);
    chacha20Block (key, counter, nonce, out);
    for (auto& k : key)
        k = 0;
    return out;
}

std::uint64_t fnv1a64 (const std::uint8_t* data, std::size_t size) noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i)
    {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::vector<std::uint8_t> readEncryptedResource (const std::uint8_t* data, std::size_t size, const char* name)
{
    using namespace EncryptedContainer;

    if (data == nullptr || size < headerSize)
        fail ("Lumenfold encrypted resource missing: ", name);

    if (data[0] != 'O' || data[1] != 'L' || data[2] != 'F' || data[3] != '1')
        fail ("Lumenfold encrypted resource has bad magic: ", name);

    // A length beyond the bytes present, or one whose blocks would run the 32-bit block
    // counter past its end, is refused before any payload byte is touched.
    const std::uint64_t length = readLE64 (data + 4);
    // size - headerSize cannot wrap here because size >= headerSize was checked above.
    if (length > (std::uint64_t) (size - headerSize) || length > maxPayloadSize)
        fail ("Lumenfold encrypted resource has bad size: ", name);

    // A container may hold no trailing bytes either: with 100 bytes and a declared length of 60,
    // 68 remain and the read fails here.
    if ((std::uint64_t) (size - headerSize) != length)
        fail ("Lumenfold encrypted resource size mismatch: ", name);

    const std::uint64_t expectedHash = readLE64 (data + 12);
    const std::uint8_t* nonce = data + 20;
    const std::uint8_t* payload = data + headerSize;

    std::vector<std::uint8_t> result ((std::size_t) length, 0);
    std::uint8_t keystream[blockSize];
    // Counter 1 is the first payload block, matching the container format; block 0 is not used.
    std::uint32_t counter = 1;

    for (std::size_t offset = 0; offset < result.size(); offset += blockSize, ++counter)
    {
        computeKeystreamBlock (keystream, counter, nonce);
        // The last block may be partial: for length 100, block 1 covers bytes 0-63 and block 2
        // bytes 64-99, using 36 keystream bytes.
        const std::size_t n = result.size() - offset < blockSize ? result.size() - offset : blockSize;
        for (std::size_t j = 0; j < n; ++j)
            result[offset + j] = (std::uint8_t) (payload[offset + j] ^ keystream[j]);
    }

    // The hash covers the deciphered bytes, so a damaged payload or a wrong nonce shows up here. A
    // zero-length payload yields an empty vector and passes only when the stored hash equals the
    // FNV offset basis.
    if (fnv1a64 (result.data(), result.size()) != expectedHash)
        fail ("Lumenfold encrypted resource hash mismatch: ", name);

    return result;
}
