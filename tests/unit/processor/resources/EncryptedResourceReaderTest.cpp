/*
 * Checks the encrypted-resource reader and its building blocks. A ChaCha20 block function and a
 * 64-bit FNV-1a hash are compared against published vectors, then containers built by
 * ContainerWriter are read back through readEncryptedResource. The layout these tests rely on is a
 * 32-byte header followed by the payload, which is enciphered with keystream blocks counted from
 * 1. The header holds four magic bytes, a little-endian 64-bit payload length at offset 4, a
 * 64-bit hash at offset 12 and a 12-byte nonce at offset 20. The damage tests copy one good
 * container, change one field in each copy, and compare the exact runtime_error message.
 */
#include "ContainerWriter.h"
#include "processor/resources/EncryptedResourceReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace
{
// Reads two hex digits per byte. A trailing odd digit is dropped, and a non-hex pair makes
// std::stoi throw.
std::vector<std::uint8_t> fromHex (const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back ((std::uint8_t) std::stoi (hex.substr (i, 2), nullptr, 16));
    return bytes;
}

// The RFC 8439 key 00 01 02 ... 1f as little-endian words.
void rfcKey (std::uint32_t key[8])
{
    // Packs bytes 4i to 4i+3 low byte first, so key[0] is 0x03020100 and key[7] is 0x1f1e1d1c.
    for (std::uint32_t i = 0; i < 8; ++i)
        key[i] = (4 * i) | ((4 * i + 1) << 8) | ((4 * i + 2) << 16) | ((4 * i + 3) << 24);
}

// Deterministic: the same n and seed always give the same bytes, and each byte keeps the low 8
// bits of one mt19937 draw. The wrong-key case below relies on this to rebuild the exact plaintext
// of the good container.
std::vector<std::uint8_t> randomBytes (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::vector<std::uint8_t> v (n);
    for (auto& b : v)
        b = (std::uint8_t) rng();
    return v;
}

// Uses a nonce derived from the table name, and the same name appears at the end of every reader
// error message.
std::vector<std::uint8_t> makeContainer (const std::vector<std::uint8_t>& payload, const std::string& name = "pattern16")
{
    return ContainerWriter::write (payload.data(), payload.size(), ContainerWriter::tableNonce (name));
}

// The message a read fails with, or "ok".
std::string readError (const std::vector<std::uint8_t>& container, const char* name = "pattern16")
{
    // Only runtime_error is caught, so any other exception type escapes and fails the test instead
    // of becoming a message.
    try
    {
        readEncryptedResource (container.data(), container.size(), name);
        return "ok";
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
}

// Overwrites eight bytes at offset at, lowest byte first. It is used on the length field at 4 and
// the hash field at 12, and the caller must leave room for all eight bytes.
void putLE64 (std::vector<std::uint8_t>& c, size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        c[at + (size_t) i] = (std::uint8_t) (v >> (8 * i));
}
} // namespace

TEST (ChaCha20, BlockFunctionMatchesTheRfc8439Vectors)
{
    std::uint32_t key[8];
    rfcKey (key);
    std::uint8_t out[64];

    // Section 2.3.2: counter 1, nonce 00 00 00 09 00 00 00 4a 00 00 00 00.
    chacha20Block (key, 1, fromHex ("000000090000004a00000000").data(), out);
    EXPECT_EQ (std::vector<std::uint8_t> (out, out + 64),
               fromHex ("10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
                        "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"));

    // Appendix A.1, test vector 1: all-zero key and nonce, counter 0.
    const std::uint32_t zeroKey[8] = {};
    // The temporary vector lives until the end of the full expression, so its data pointer stays
    // valid for the call.
    chacha20Block (zeroKey, 0, std::vector<std::uint8_t> (12, 0).data(), out);
    EXPECT_EQ (std::vector<std::uint8_t> (out, out + 64),
               fromHex ("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
                        "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"));
}

TEST (ChaCha20, EncryptionMatchesTheRfc8439Vector)
{
    // Section 2.4.2: the keystream from counter 1 over a 114-byte text.
    std::uint32_t key[8];
    rfcKey (key);
    const auto nonce = fromHex ("000000000000004a00000000");
    const std::string text = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";

    std::vector<std::uint8_t> cipher (text.size());
    std::uint8_t block[64];
    // The block counter starts at 1 and rises once per 64 bytes. The 114-byte text takes block 1
    // for bytes 0 to 63 and the first 50 bytes of block 2 for bytes 64 to 113.
    for (size_t offset = 0; offset < text.size(); offset += 64)
    {
        chacha20Block (key, (std::uint32_t) (1 + offset / 64), nonce.data(), block);
        for (size_t j = 0; j < 64 && offset + j < text.size(); ++j)
            cipher[offset + j] = (std::uint8_t) ((std::uint8_t) text[offset + j] ^ block[j]);
    }

    EXPECT_EQ (cipher, fromHex ("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
                                "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
                                "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
                                "5af90bbf74a35be6b40b8eedf2785e42874d"));
}

TEST (Fnv1a64, MatchesThePublishedVectors)
{
    const struct { const char* text; std::uint64_t hash; } cases[] = {
        { "", 0xcbf29ce484222325ull },
        { "a", 0xaf63dc4c8601ec8cull },
        { "foobar", 0x85944171f73967e8ull },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fnv1a64 (reinterpret_cast<const std::uint8_t*> (c.text), std::strlen (c.text)), c.hash) << '"' << c.text << '"';
}

TEST (EncryptedResourceReader, RejectsDamagedContainersWithTheirMessages)
{
    // The good container is 32 header bytes plus 100 payload bytes, 132 in all.
    const auto good = makeContainer (randomBytes (100, 1));
    ASSERT_EQ (readError (good), "ok");

    auto badMagic = good;
    // Changes the fourth magic byte.
    badMagic[3] = '2';
    auto longer = good;
    // The length field now claims 101 bytes while only 100 follow the header.
    putLE64 (longer, 4, 101);
    auto shorter = good;
    // Claims 99 bytes, one fewer than the 100 present.
    putLE64 (shorter, 4, 99);
    auto flipped = good;
    // Flips a bit in payload byte 57. The expected hash error shows that the stored hash is
    // checked after deciphering.
    flipped[32 + 57] ^= 0x10;
    auto wrongNonce = good;
    // Byte 25 lies in the nonce at 20 to 31, so deciphering uses a different keystream and the
    // result no longer matches the stored hash.
    wrongNonce[25] ^= 1;
    auto wrongHash = good;
    // Byte 12 is the low byte of the stored hash.
    wrongHash[12] ^= 1;
    auto wrongKey = good; // enciphered with a key other than the program's
    {
        // The plaintext (seed 1), the nonce read from bytes 20 to 31 and the counters from 1 are
        // all the same as in the good container. Only the key differs, so the header stays valid
        // and only the hash check can reject it.
        const std::uint32_t otherKey[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
        const auto plain = randomBytes (100, 1);
        std::uint8_t block[64];
        for (size_t o = 0; o < 100; o += 64)
        {
            chacha20Block (otherKey, (std::uint32_t) (1 + o / 64), good.data() + 20, block);
            for (size_t j = 0; j < 64 && o + j < 100; ++j)
                wrongKey[32 + o + j] = (std::uint8_t) (plain[o + j] ^ block[j]);
        }
    }

    // Fewer than 32 bytes is reported as missing, the same as no bytes at all. The long and short
    // cases fail on size with their own messages, not on the hash.
    const struct { const char* what; std::vector<std::uint8_t> container; const char* message; } cases[] = {
        { "no bytes", {}, "Lumenfold encrypted resource missing: pattern16" },
        { "31 bytes", std::vector<std::uint8_t> (good.begin(), good.begin() + 31), "Lumenfold encrypted resource missing: pattern16" },
        { "bad magic", badMagic, "Lumenfold encrypted resource has bad magic: pattern16" },
        { "length one too large", longer, "Lumenfold encrypted resource has bad size: pattern16" },
        { "length one too small", shorter, "Lumenfold encrypted resource size mismatch: pattern16" },
        { "flipped payload bit", flipped, "Lumenfold encrypted resource hash mismatch: pattern16" },
        { "wrong nonce", wrongNonce, "Lumenfold encrypted resource hash mismatch: pattern16" },
        { "wrong hash field", wrongHash, "Lumenfold encrypted resource hash mismatch: pattern16" },
        { "wrong key", wrongKey, "Lumenfold encrypted resource hash mismatch: pattern16" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readError (c.container), c.message) << c.what;

    // A null pointer is reported as missing even when the size is nonzero.
    EXPECT_THROW (readEncryptedResource (nullptr, 64, "runtime0"), std::runtime_error);
    try
    {
        readEncryptedResource (nullptr, 64, "runtime0");
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Lumenfold encrypted resource missing: runtime0");
    }
}

TEST (EncryptedResourceReader, RefusesALengthThatWouldWrapTheBlockCounter)
{
    // A header that claims 2^32 blocks (one more than the counter can number) together with a
    // size that agrees with it must be refused before the payload is touched: only the 32
    // header bytes exist here.
    auto header = makeContainer ({});
    const std::uint64_t tooLong = EncryptedContainer::maxPayloadSize + 1;
    putLE64 (header, 4, tooLong);
    try
    {
        readEncryptedResource (header.data(), (size_t) (tooLong + 32), "active");
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Lumenfold encrypted resource has bad size: active");
    }

    // The writer refuses the same length with std::length_error. It is handed only 32 real bytes,
    // so it too must stop before reading the payload.
    EXPECT_THROW (ContainerWriter::write (header.data(), (size_t) tooLong, ContainerWriter::tableNonce ("active")), std::length_error);
}

TEST (EncryptedResourceReader, EmptyPayloadGivesAnEmptyTable)
{
    // Hand-made: length 0 and the FNV-1a offset basis as the hash of nothing.
    std::vector<std::uint8_t> container (32, 0);
    // Writes the four magic bytes and leaves the length field at 4 as zero.
    container[0] = 'O';
    container[1] = 'L';
    container[2] = 'F';
    container[3] = '1';
    putLE64 (container, 12, 14695981039346656037ull);
    EXPECT_TRUE (readEncryptedResource (container.data(), container.size(), "pattern16").empty());
    // The writer's own empty container is exactly the 32 header bytes.
    EXPECT_TRUE (readEncryptedResource (makeContainer ({}).data(), 32, "pattern16").empty());
}

TEST (EncryptedResourceReader, PayloadIsEncipheredWithBlocksFromCounterOne)
{
    // 65 bytes: block 1 covers bytes 0..63, block 2 byte 64 alone.
    const auto plain = randomBytes (65, 4);
    const auto nonce = ContainerWriter::tableNonce ("pattern16");
    const auto container = ContainerWriter::write (plain.data(), plain.size(), nonce);
    // 65 payload bytes plus the 32-byte header.
    ASSERT_EQ (container.size(), 97u);

    std::uint8_t block1[64], block2[64];
    // computeKeystreamBlock yields the block the writer XORed in for the given counter and nonce,
    // as the assertions below require.
    computeKeystreamBlock (block1, 1, nonce.data());
    computeKeystreamBlock (block2, 2, nonce.data());
    for (size_t j = 0; j < 64; ++j)
        ASSERT_EQ (container[32 + j], plain[j] ^ block1[j]) << j;
    // Payload byte 64 lands at container byte 96 and is XORed with byte 0 of block 2.
    EXPECT_EQ (container[96], plain[64] ^ block2[0]);

    EXPECT_EQ (readEncryptedResource (container.data(), container.size(), "pattern16"), plain);
}

TEST (EncryptedResourceReader, EveryEngineTableRoundTripsThroughTheWriter)
{
    // Container sizes include the 32-byte header, so each payload is 32 bytes smaller; pattern16,
    // for example, carries 16.
    const struct { const char* name; size_t containerSize; } tables[] = {
        { "runtime0", 2299552 }, { "runtime1", 211072 }, { "active", 813028 },
        { "frequencyBaseDoubles", 1056 }, { "qBaseDoubles", 1056 }, { "frequencyBaseFloats", 544 },
        { "pattern16", 48 }, { "activationLut", 4144 },
    };

    std::set<ContainerWriter::Nonce> nonces;
    unsigned seed = 10;
    for (const auto& t : tables)
    {
        const auto plain = randomBytes (t.containerSize - 32, seed++);
        const auto nonce = ContainerWriter::tableNonce (t.name);
        // The nonce depends only on the name: two calls with one name give equal nonces.
        EXPECT_EQ (nonce, ContainerWriter::tableNonce (t.name)) << "nonces are deterministic";
        nonces.insert (nonce);

        const auto container = ContainerWriter::write (plain.data(), plain.size(), nonce);
        ASSERT_EQ (container.size(), t.containerSize) << t.name;
        EXPECT_EQ (std::vector<std::uint8_t> (container.begin() + 20, container.begin() + 32),
                   std::vector<std::uint8_t> (nonce.begin(), nonce.end()));
        // With random plaintext, an equal ciphertext by chance is practically impossible, so a
        // difference shows the payload was enciphered.
        EXPECT_NE (std::vector<std::uint8_t> (container.begin() + 32, container.end()), plain) << t.name << " is enciphered";
        EXPECT_EQ (readEncryptedResource (container.data(), container.size(), t.name), plain) << t.name;
    }
    // A set keeps only distinct nonces, so eight entries means no two table names share a nonce.
    EXPECT_EQ (nonces.size(), 8u) << "every table has its own nonce";
}
