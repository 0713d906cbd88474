/*
 * Builds "OLF1" containers: a header holding the magic, the payload length, the FNV-1a 64 hash of
 * the plain payload and a 12-byte nonce, followed by the payload XORed with keystream blocks.
 * tableNonce derives the nonce from a table name alone, so the same name always gives the same
 * nonce and the same container bytes, and write takes that nonce and returns the whole container.
 */
#include "ContainerWriter.h"

#include "processor/resources/EncryptedResourceReader.h"

#include <stdexcept>

namespace ContainerWriter
{
namespace
{
std::uint64_t hashOf (const std::string& s)
{
    return fnv1a64 (reinterpret_cast<const std::uint8_t*> (s.data()), s.size());
}

// Stores the low `bytes` bytes of v, least significant first: v = 0x0102 with bytes = 2 gives 02
// 01.
void putLE (std::uint8_t* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}
} // namespace

Nonce tableNonce (const std::string& tableName)
{
    Nonce nonce {};
    putLE (nonce.data(), hashOf ("lumenfold-table-nonce/" + tableName), 8);
    putLE (nonce.data() + 8, hashOf (tableName + "/lumenfold-table-nonce"), 4);
    return nonce;
}

std::vector<std::uint8_t> write (const std::uint8_t* payload, std::size_t size, const Nonce& nonce)
{
    using namespace EncryptedContainer;

    // Checked before allocating, so an oversized payload never allocates its output.
    if ((std::uint64_t) size > maxPayloadSize)
        throw std::length_error ("payload too long for one container");

    std::vector<std::uint8_t> out (headerSize + size);
    out[0] = 'O';
    out[1] = 'L';
    out[2] = 'F';
    out[3] = '1';
    putLE (out.data() + 4, (std::uint64_t) size, 8);
    putLE (out.data() + 12, fnv1a64 (payload, size), 8);
    for (std::size_t i = 0; i < nonceSize; ++i)
        out[20 + i] = nonce[i];

    std::uint8_t keystream[blockSize];
    std::uint32_t counter = 1;
    // Each pass uses the next counter, starting at 1; when size is one and a half blocks, the
    // second pass XORs only half a block.
    for (std::size_t offset = 0; offset < size; offset += blockSize, ++counter)
    {
        computeKeystreamBlock (keystream, counter, nonce.data());
        const std::size_t n = size - offset < blockSize ? size - offset : blockSize;
        for (std::size_t j = 0; j < n; ++j)
            out[headerSize + offset + j] = (std::uint8_t) (payload[offset + j] ^ keystream[j]);
    }
    return out;
}
} // namespace ContainerWriter
