// SPDX-License-Identifier: MIT
#include "common/crc32_kernels.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KARUMIA_CRC_X86 1
#endif

namespace karumia::common::crc32kernels {

namespace {

// The CRC-32 polynomial in reflected form: bit 0 of the register stands for the highest power of
// x, so every step below shifts right.
constexpr std::uint32_t kPoly = 0xEDB88320;

// t[k][i] is the register left by byte i followed by k zero bytes, starting from zero. That lets a
// byte be looked up by how many bytes still follow it in a block. For example t[0][0x80] is kPoly
// itself: seven shifts bring the bit down to 1, and the eighth shifts it out and applies the
// polynomial.
constexpr std::array<std::array<std::uint32_t, 256>, 16> makeSliceTables()
{
    std::array<std::array<std::uint32_t, 256>, 16> t {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int b = 0; b < 8; ++b)
            r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
        t[0][i] = r;
    }
    // Each table feeds one more zero byte through the table before it, so k has to rise from 1 and
    // t[0] must be complete first.
    for (std::size_t k = 1; k < 16; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kSlice = makeSliceTables();

inline std::uint32_t load32(const std::uint8_t* p)
{
    // The copy allows p to have any alignment. The swap on big-endian machines keeps the first
    // byte in memory in the low eight bits, which is where slice16Update looks for it.
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The register goes in and comes out raw, with no inversion at either end, so a message can be cut
// anywhere and the result of one piece passed on as the register of the next. With n of 0 the
// register comes back unchanged.
std::uint32_t tableUpdate(std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        reg = (reg >> 8) ^ kSlice[0][(reg ^ p[i]) & 0xFF];
    return reg;
}

std::uint32_t slice16Update(std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    while (n >= 16) {
        // The old register covers exactly the first four bytes. Once it is mixed in here it has no
        // other part in the step, so all sixteen lookups are independent of each other.
        const std::uint32_t a = load32(p) ^ reg;
        const std::uint32_t b = load32(p + 4);
        const std::uint32_t c = load32(p + 8);
        const std::uint32_t d = load32(p + 12);
        // The table number is the count of bytes that follow within the block: byte 0 has fifteen
        // after it and uses table 15, byte 15 has none and uses table 0.
        reg = kSlice[15][a & 0xFF] ^ kSlice[14][(a >> 8) & 0xFF] ^ kSlice[13][(a >> 16) & 0xFF]
            ^ kSlice[12][a >> 24] ^ kSlice[11][b & 0xFF] ^ kSlice[10][(b >> 8) & 0xFF]
            ^ kSlice[9][(b >> 16) & 0xFF] ^ kSlice[8][b >> 24] ^ kSlice[7][c & 0xFF]
            ^ kSlice[6][(c >> 8) & 0xFF] ^ kSlice[5][(c >> 16) & 0xFF] ^ kSlice[4][c >> 24]
            ^ kSlice[3][d & 0xFF] ^ kSlice[2][(d >> 8) & 0xFF] ^ kSlice[1][(d >> 16) & 0xFF]
            ^ kSlice[0][d >> 24];
        p += 16;
        n -= 16;
    }
    // The remaining 0 to 15 bytes go one at a time.
    return tableUpdate(reg, p, n);
}

#ifdef KARUMIA_CRC_X86

// Folding constants: x^n mod P (P = 0x104C11DB7), bit-reflected and shifted left
// by one, as carry-less products of reflected operands need. Folding a 128-bit
// block forward by D bits multiplies its low half by x^(D+32) and its high half
// by x^(D-32).
constexpr std::uint64_t foldConstant(int n)
{
    // Computes x^n by n doublings, subtracting P whenever the x^32 term appears, so r stays below
    // 2^32. For n = 32 that gives 0x04C11DB7, reflected 0xEDB88320, and after the final shift
    // 0x1DB710640. The shift can need a 33rd bit, hence the 64-bit type.
    std::uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (1ull << 32))
            r ^= 0x104C11DB7ull;
    }
    std::uint64_t reflected = 0;
    for (int b = 0; b < 32; ++b)
        if (r & (1ull << b))
            reflected |= 1ull << (31 - b);
    return reflected << 1;
}

// Pins the derivation for the 64-byte and 16-byte folds to known values, so a slip in foldConstant
// stops the build instead of giving wrong checksums.
static_assert(foldConstant(512 + 32) == 0x154442BD4ull);
static_assert(foldConstant(512 - 32) == 0x1C6E41596ull);
static_assert(foldConstant(128 + 32) == 0x1751997D0ull);
static_assert(foldConstant(128 - 32) == 0x0CCAA009Eull);

// In reflected order the low half of a block holds its earlier bytes. They lie 64 bits further
// from the end than the high half, which is why the exponents of lo and hi differ by 64.
constexpr long long lo(int d)
{
    return static_cast<long long>(foldConstant(d + 32));
}
// d must be at least 32: a negative exponent would skip the loop in foldConstant and yield the
// constant for x^0.
constexpr long long hi(int d)
{
    return static_cast<long long>(foldConstant(d - 32));
}

// The folded remainder stands for a 16-byte block at its place in the message;
// its CRC from a zero register, followed by the rest of the bytes, is the result.
inline std::uint32_t finish(__m128i x, const std::uint8_t* p, std::size_t n)
{
    alignas(16) std::uint8_t block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), x);
    // The inner call starts from zero because the callers have already mixed their register into
    // the first block of data; passing it again would count it twice.
    return slice16Update(slice16Update(0, block, 16), p, n);
}

// These attributes allow instructions that the rest of the file need not be built for, so such a
// function may run only after isAvailable has approved its kernel. A helper marked KARUMIA_INLINE
// takes on the encoding of its caller, and that caller's target must include everything the
// helper's target names.
#define KARUMIA_TARGET_128 __attribute__((target("pclmul,sse4.1")))
#define KARUMIA_TARGET_AVX __attribute__((target("avx2,pclmul,sse4.1")))
#define KARUMIA_TARGET_256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#define KARUMIA_INLINE inline __attribute__((always_inline))

KARUMIA_TARGET_128 KARUMIA_INLINE __m128i fold128(__m128i x, __m128i k)
{
    // 0x00 multiplies the two low halves and 0x11 the two high halves, so k must hold lo(D) below
    // and hi(D) above. A 64-bit half times a 33-bit constant fits in 128 bits, so nothing is lost
    // and no reduction is needed until finish.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

KARUMIA_TARGET_128 KARUMIA_INLINE __m128i load128(const std::uint8_t* q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

template <int D> KARUMIA_TARGET_128 KARUMIA_INLINE __m128i constants128()
{
    constexpr long long h = hi(D), l = lo(D);
    // The intrinsic takes the high half first.
    return _mm_set_epi64x(h, l);
}

// Four 16-byte lanes, for buffers too short to fill eight.
KARUMIA_TARGET_128 KARUMIA_INLINE std::uint32_t clmulShort(
    std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    // Four lanes need 64 bytes to be filled at all.
    if (n < 64)
        return slice16Update(reg, p, n);
    // The register is xored into the first four message bytes, as in slice16Update; the other
    // lanes start as plain data.
    __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load128(p + 16);
    __m128i x2 = load128(p + 32);
    __m128i x3 = load128(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = constants128<512>();
    // Each lane takes every fourth block and so jumps 64 bytes, or 512 bits, per pass. With n =
    // 200 the first load leaves 136, two passes leave 8, the 16-byte loop below does nothing and
    // finish takes the last 8.
    while (n >= 64) {
        x0 = _mm_xor_si128(fold128(x0, k512), load128(p));
        x1 = _mm_xor_si128(fold128(x1, k512), load128(p + 16));
        x2 = _mm_xor_si128(fold128(x2, k512), load128(p + 32));
        x3 = _mm_xor_si128(fold128(x3, k512), load128(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k128 = constants128<128>();
    // The lanes are joined in message order, each step moving the sum so far 16 bytes forward onto
    // the next lane. Another order would put blocks at the wrong distance from the end.
    __m128i x = _mm_xor_si128(fold128(x0, k128), x1);
    x = _mm_xor_si128(fold128(x, k128), x2);
    x = _mm_xor_si128(fold128(x, k128), x3);
    while (n >= 16) {
        x = _mm_xor_si128(fold128(x, k128), load128(p));
        p += 16;
        n -= 16;
    }
    return finish(x, p, n);
}

// Lanes 0 to 6 of eight 16-byte lanes move forward by 112 to 16 bytes onto
// lane 7. The seven products are independent, so they overlap.
KARUMIA_TARGET_128 KARUMIA_INLINE __m128i mergeEight(const __m128i (&x)[8])
{
    __m128i a
        = _mm_xor_si128(fold128(x[0], constants128<896>()), fold128(x[1], constants128<768>()));
    __m128i b
        = _mm_xor_si128(fold128(x[2], constants128<640>()), fold128(x[3], constants128<512>()));
    __m128i c
        = _mm_xor_si128(fold128(x[4], constants128<384>()), fold128(x[5], constants128<256>()));
    __m128i d = _mm_xor_si128(fold128(x[6], constants128<128>()), x[7]);
    return _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
}

// In bytes: eight passes of the 128-byte loop below.
constexpr std::size_t kFetchAhead = 1024;

// Eight 16-byte lanes in flight: a fold waits for the multiply of the fold
// before it in its lane, and eight lanes keep the multiplier busy meanwhile.
KARUMIA_TARGET_128 KARUMIA_INLINE std::uint32_t clmul128Body(
    std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    // From 256 bytes on, the eight lanes are filled and folded at least once; below that the merge
    // of eight lanes would be paid for without a single wide pass.
    if (n < 256)
        return clmulShort(reg, p, n);
    __m128i x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        x[i] = load128(p + 16 * i);
    // Only lane 0 holds the first bytes of the message, so only it receives the register.
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(static_cast<int>(reg)));
    p += 128;
    n -= 128;
    const __m128i k1024 = constants128<1024>();
    while (n >= 128) {
        // Far enough ahead to cover the memory's latency when other work
        // keeps it busy; nothing is fetched that the fold does not read.
        if (n >= 128 + kFetchAhead) {
            // A pass consumes two 64-byte cache lines, so two are requested. The condition above
            // keeps both addresses inside the buffer: the further one is p + 1088, and n is at
            // least 1152.
            _mm_prefetch(reinterpret_cast<const char*>(p) + kFetchAhead, _MM_HINT_NTA);
            _mm_prefetch(reinterpret_cast<const char*>(p) + kFetchAhead + 64, _MM_HINT_NTA);
        }
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_xor_si128(fold128(x[i], k1024), load128(p + 16 * i));
        p += 128;
        n -= 128;
    }
    __m128i acc = mergeEight(x);
    const __m128i k128 = constants128<128>();
    // At most seven whole blocks are left here, since n is below 128.
    while (n >= 16) {
        acc = _mm_xor_si128(fold128(acc, k128), load128(p));
        p += 16;
        n -= 16;
    }
    return finish(acc, p, n);
}

// One body, two encodings: the legacy SSE one for CPUs without AVX, and the
// VEX one, whose three-operand forms save the register copies.
KARUMIA_TARGET_128 std::uint32_t clmul128Update(
    std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    return clmul128Body(reg, p, n);
}

KARUMIA_TARGET_AVX std::uint32_t clmul128AvxUpdate(
    std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    return clmul128Body(reg, p, n);
}

// The compiler does not clear the upper register halves on leaving these
// kernels; left dirty they slow every later SSE instruction of the thread
// (the SSE fold here ran at half speed after the 512-bit one).
KARUMIA_TARGET_AVX KARUMIA_INLINE void leaveWideRegisters()
{
    _mm256_zeroupper();
}

// Folds the two 16-byte lanes of x separately, with no carry between them, and adds the new data
// in the same step.
KARUMIA_TARGET_256 KARUMIA_INLINE __m256i fold256(__m256i x, __m256i k, __m256i data)
{
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                                _mm256_clmulepi64_epi128(x, k, 0x11)),
        data);
}

template <int D> KARUMIA_TARGET_256 KARUMIA_INLINE __m256i constants256()
{
    constexpr long long h = hi(D), l = lo(D);
    // Both halves carry the same pair of constants because both lanes move the same distance.
    return _mm256_set_epi64x(h, l, h, l);
}

KARUMIA_TARGET_256 KARUMIA_INLINE __m256i load256(const std::uint8_t* q)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// Eight 32-byte lanes of two 16-byte lanes each, for CPUs with VPCLMULQDQ but
// without AVX-512.
KARUMIA_TARGET_256 std::uint32_t clmul256Update(
    std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    if (n < 512)
        return clmul128Body(reg, p, n);
    __m256i y[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        y[i] = load256(p + 32 * i);
    // The zero-extending form matters: a plain cast leaves the upper 128 bits undefined, and they
    // would be xored into message bytes 16 to 31.
    y[0] = _mm256_xor_si256(y[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg))));
    p += 256;
    n -= 256;
    // Eight lanes of 32 bytes advance 256 bytes a pass, which is 2048 bits.
    const __m256i k2048 = constants256<2048>();
    while (n >= 256) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i)
            y[i] = fold256(y[i], k2048, load256(p + 32 * i));
        p += 256;
        n -= 256;
    }
    // Lanes 6 to 0 move forward by 32 to 224 bytes onto lane 7; only the
    // exclusive ors wait for each other, the products do not.
    __m256i acc = fold256(y[6], constants256<256>(), y[7]);
    // The distance is measured to lane 7, not to the neighbouring lane: lane 5 lies 64 bytes
    // before it, so 512 bits. acc already stands at lane 7 and is only added.
    acc = fold256(y[5], constants256<512>(), acc);
    acc = fold256(y[4], constants256<768>(), acc);
    acc = fold256(y[3], constants256<1024>(), acc);
    acc = fold256(y[2], constants256<1280>(), acc);
    acc = fold256(y[1], constants256<1536>(), acc);
    acc = fold256(y[0], constants256<1792>(), acc);
    const __m256i k256 = constants256<256>();
    while (n >= 32) {
        acc = fold256(acc, k256, load256(p));
        p += 32;
        n -= 32;
    }
    // The low 16-byte lane moves forward onto the high one.
    __m128i x = _mm_xor_si128(fold128(_mm256_castsi256_si128(acc), constants128<128>()),
        _mm256_extracti128_si256(acc, 1));
    // Both halves of acc have been combined into the 128-bit x by now, so clearing the upper
    // halves loses nothing.
    leaveWideRegisters();
    const __m128i k128 = constants128<128>();
    while (n >= 16) {
        x = _mm_xor_si128(fold128(x, k128), load128(p));
        p += 16;
        n -= 16;
    }
    return finish(x, p, n);
}

#define KARUMIA_TARGET_512                                                                         \
    __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1")))

KARUMIA_TARGET_512 inline __m512i fold512(__m512i x, __m512i k, __m512i data)
{
    // 0x96: the three-way exclusive or.
    return _mm512_ternarylogic_epi64(
        _mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), data, 0x96);
}

KARUMIA_TARGET_512 std::uint32_t clmul512Update(
    std::uint32_t reg, const std::uint8_t* p, std::size_t n)
{
    // The limit also covers the alignment step below: it uses up at most 63 bytes, so at least 449
    // remain for the 256 that the first four loads take.
    if (n < 512)
        return clmul128Body(reg, p, n);
    // Align the loads to cache lines.
    if (const std::size_t mis = reinterpret_cast<std::uintptr_t>(p) & 63) {
        // Brings the register up to the aligned address; the new value is then mixed into z0. If p
        // is 16 bytes past a boundary, 48 bytes are consumed here.
        reg = slice16Update(reg, p, 64 - mis);
        p += 64 - mis;
        n -= 64 - mis;
    }
// This load faults on an address that is not a multiple of 64. p keeps its alignment because it
// moves only by 256 or 64 while the macro is in use.
#define load(q) _mm512_load_si512(reinterpret_cast<const void*>(q))
    // The arguments run from the highest element to the lowest, so the register lands in the first
    // four bytes.
    __m512i z0 = _mm512_xor_si512(load(p),
        _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(reg)));
    __m512i z1 = load(p + 64);
    __m512i z2 = load(p + 128);
    __m512i z3 = load(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = _mm512_set_epi64(
        hi(2048), lo(2048), hi(2048), lo(2048), hi(2048), lo(2048), hi(2048), lo(2048));
    while (n >= 256) {
        z0 = fold512(z0, k2048, load(p));
        z1 = fold512(z1, k2048, load(p + 64));
        z2 = fold512(z2, k2048, load(p + 128));
        z3 = fold512(z3, k2048, load(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i k512
        = _mm512_set_epi64(hi(512), lo(512), hi(512), lo(512), hi(512), lo(512), hi(512), lo(512));
    // Neighbouring vectors are 64 bytes apart, so one 512-bit constant serves all three joins and
    // then the loop over single vectors.
    z1 = fold512(z0, k512, z1);
    z2 = fold512(z1, k512, z2);
    z3 = fold512(z2, k512, z3);
    while (n >= 64) {
        z3 = fold512(z3, k512, load(p));
        p += 64;
        n -= 64;
    }
#undef load
    // Lanes 0, 1 and 2 move forward by 384, 256 and 128 bits onto lane 3.
    const __m512i kLanes
        = _mm512_set_epi64(0, 0, hi(128), lo(128), hi(256), lo(256), hi(384), lo(384));
    alignas(64) __m128i lanes[4];
    alignas(64) __m128i last[4];
    // The top pair of constants is zero, so lanes[3] comes out as zero. The last lane must not
    // move, and its value is taken unfolded from last[3] instead.
    _mm512_store_si512(lanes, fold512(z3, kLanes, _mm512_setzero_si512()));
    _mm512_store_si512(last, z3);
    __m128i x = _mm_xor_si128(lanes[0], lanes[1]);
    x = _mm_ternarylogic_epi64(x, lanes[2], last[3], 0x96);
    leaveWideRegisters();
    const __m128i k128 = _mm_set_epi64x(hi(128), lo(128));
    while (n >= 16) {
        x = _mm_xor_si128(fold128(x, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    return finish(x, p, n);
}

#endif // KARUMIA_CRC_X86

// The number of the forced kernel, or -1 when the choice is automatic. Relaxed access is enough
// because no other data is published along with it.
std::atomic<int> g_forced { -1 };

Kernel chooseKernel()
{
#ifdef KARUMIA_CRC_X86
    // Needed before __builtin_cpu_supports if this runs ahead of the constructors, for instance
    // from the initialiser of a static object.
    __builtin_cpu_init();
#endif
    // Widest first, and the first one the CPU supports wins. Table is not among the automatic
    // choices.
    for (Kernel kernel :
        { Kernel::Clmul512, Kernel::Clmul256, Kernel::Clmul128Avx, Kernel::Clmul128 })
        if (isAvailable(kernel))
            return kernel;
    return Kernel::Slice16;
}

} // namespace

const std::array<std::uint32_t, 256> kTable = kSlice[0];

// The folding kernels build on each other: each wider one demands all that the narrower one needs,
// since it hands short inputs and its last blocks to the 128-bit code. Keep the chain intact when
// adding a kernel.
bool isAvailable(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Table:
    case Kernel::Slice16:
        return true;
#ifdef KARUMIA_CRC_X86
    case Kernel::Clmul128:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case Kernel::Clmul128Avx:
        return isAvailable(Kernel::Clmul128) && __builtin_cpu_supports("avx2");
    case Kernel::Clmul256:
        return isAvailable(Kernel::Clmul128Avx) && __builtin_cpu_supports("vpclmulqdq");
    case Kernel::Clmul512:
        return isAvailable(Kernel::Clmul256) && __builtin_cpu_supports("avx512f")
            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#else
    case Kernel::Clmul128:
    case Kernel::Clmul128Avx:
    case Kernel::Clmul256:
    case Kernel::Clmul512:
        return false;
#endif
    }
    // Reached only by a value that is no enumerator; update then falls back to slice16Update.
    return false;
}

Kernel bestKernel()
{
    // The CPU is examined on the first call only, and the language makes this initialisation safe
    // when several threads arrive together.
    static const Kernel best = chooseKernel();
    return best;
}

Kernel activeKernel()
{
    const int forced = g_forced.load(std::memory_order_relaxed);
    return forced < 0 ? bestKernel() : static_cast<Kernel>(forced);
}

bool forceKernel(std::optional<Kernel> kernel)
{
    // A refused request leaves the earlier setting in force. An empty optional is accepted and
    // restores the automatic choice.
    if (kernel && !isAvailable(*kernel))
        return false;
    g_forced.store(kernel ? static_cast<int>(*kernel) : -1, std::memory_order_relaxed);
    return true;
}

const char* kernelName(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Table:
        return "table";
    case Kernel::Slice16:
        return "slice16";
    case Kernel::Clmul128:
        return "clmul128";
    case Kernel::Clmul128Avx:
        return "clmul128_avx";
    case Kernel::Clmul256:
        return "clmul256";
    case Kernel::Clmul512:
        return "clmul512";
    }
    return "?";
}

// The inverse of kernelName. The match is exact, including case, and an unknown or empty name
// gives nullopt.
std::optional<Kernel> kernelNamed(std::string_view name)
{
    for (Kernel kernel : kAllKernels)
        if (name == kernelName(kernel))
            return kernel;
    return std::nullopt;
}

std::uint32_t update(Kernel kernel, std::uint32_t reg, const std::uint8_t* data, std::size_t n)
{
    // Running a kernel the CPU lacks would end in an illegal instruction. All kernels compute the
    // same register, so the fallback changes the speed but not the result.
    if (!isAvailable(kernel))
        return slice16Update(reg, data, n);
    switch (kernel) {
    case Kernel::Table:
        return tableUpdate(reg, data, n);
    case Kernel::Slice16:
        break;
#ifdef KARUMIA_CRC_X86
    case Kernel::Clmul128:
        return clmul128Update(reg, data, n);
    case Kernel::Clmul128Avx:
        return clmul128AvxUpdate(reg, data, n);
    case Kernel::Clmul256:
        return clmul256Update(reg, data, n);
    case Kernel::Clmul512:
        return clmul512Update(reg, data, n);
#else
    case Kernel::Clmul128:
    case Kernel::Clmul128Avx:
    case Kernel::Clmul256:
    case Kernel::Clmul512:
        break;
#endif
    }
    return slice16Update(reg, data, n);
}

// The kernel is looked up anew on each call. A change through forceKernel between two pieces of
// one message does no harm, because the register passed between them has the same meaning for
// every kernel.
std::uint32_t update(std::uint32_t reg, const std::uint8_t* data, std::size_t n)
{
    return update(activeKernel(), reg, data, n);
}

} // namespace karumia::common::crc32kernels
