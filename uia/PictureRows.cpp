#include "uia/PictureRows.h"

#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TALISKA_X86_ROWS 1
#endif

namespace UIA::PictureRows {

// ---- plain code: the formulas as they stand ----

namespace {

void overPlain(uint32_t* d, const uint32_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t sp = s[i], dp = d[i];
        const uint32_t sa = sp >> 24, da = dp >> 24;
        if (sa == 255) {
            d[i] = sp;
            continue;
        }
        if (sa == 0 && da == 255) continue;
        const uint32_t wd = div255a((255 - sa) * da);
        const uint32_t b = div255a((sp & 0xFF) * sa + (dp & 0xFF) * wd);
        const uint32_t g = div255a(((sp >> 8) & 0xFF) * sa + ((dp >> 8) & 0xFF) * wd);
        const uint32_t r = div255a(((sp >> 16) & 0xFF) * sa + ((dp >> 16) & 0xFF) * wd);
        d[i] = (sa + wd) << 24 | r << 16 | g << 8 | b;
    }
}

// The colour channels of s over those of d with weight f of 255; d's alpha is kept.
inline uint32_t mixPlain(uint32_t dp, uint32_t sp, uint32_t f) {
    const uint32_t g = 255 - f;
    const uint32_t b = div255a((dp & 0xFF) * g + (sp & 0xFF) * f);
    const uint32_t gr = div255a(((dp >> 8) & 0xFF) * g + ((sp >> 8) & 0xFF) * f);
    const uint32_t r = div255b(((dp >> 16) & 0xFF) * g + ((sp >> 16) & 0xFF) * f);
    return (dp & 0xFF000000u) | r << 16 | gr << 8 | b;
}

void blendPlain(uint32_t* d, const uint32_t* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t f = div255a((s[i] >> 24) * (d[i] >> 24));
        if (f == 0) continue;
        d[i] = f == 255 ? (d[i] & 0xFF000000u) | (s[i] & 0x00FFFFFFu) : mixPlain(d[i], s[i], f);
    }
}

void dyePlain(uint32_t* d, const uint32_t* mask, int32_t n, uint32_t colour) {
    const uint32_t ca = colour >> 24;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t w = div255a((mask[i] >> 24) * ca);
        if (w != 0) d[i] = mixPlain(d[i], colour, w);
    }
}

void fillPlain(uint32_t* d, int32_t n, uint32_t colour) {
    for (int32_t i = 0; i < n; ++i)
        d[i] = colour;
}

constexpr RowFunctions kPlain{overPlain, blendPlain, dyePlain, fillPlain};

} // namespace

#if TALISKA_X86_ROWS

// Pixels are worked on as 16-bit channels (B, G, R, A per pixel). Every product below is at most 255 × 255,
// and every sum of two weighted channels is too, so 16 bits hold them. div255a(x) equals
// ((x + 1) × 257) >> 16 for every x up to 65534 (checked for all of them by the tests), which is one add
// and one high multiply; div255b agrees with div255a over the same range.

// ---- SSE2: four pixels a step, two per register ----

#if defined(__SSE2__)
namespace {

inline __m128i div255(__m128i x) {
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_set1_epi16(257));
}
inline __m128i alphaOf(__m128i px) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
}
inline __m128i alphaLanes255() {
    return _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
}
inline __m128i colourLanes() {
    return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
}

// "Over": the alpha lanes take 255 on both sides, which makes the colour formula yield as + wd there.
inline __m128i over2(__m128i s, __m128i d) {
    const __m128i sa = alphaOf(s), da = alphaOf(d);
    const __m128i wd = div255(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), sa), da));
    const __m128i sc = _mm_or_si128(s, alphaLanes255()), dc = _mm_or_si128(d, alphaLanes255());
    return div255(_mm_add_epi16(_mm_mullo_epi16(sa, sc), _mm_mullo_epi16(wd, dc)));
}

// A weighted mix that keeps the destination's alpha: the alpha lanes take da on both sides.
inline __m128i mix2(__m128i s, __m128i d, __m128i weight) {
    const __m128i da = _mm_andnot_si128(colourLanes(), alphaOf(d));
    const __m128i sc = _mm_or_si128(_mm_and_si128(s, colourLanes()), da);
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), weight);
    return div255(_mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_mullo_epi16(sc, weight)));
}

struct Over2 {
    __m128i operator()(__m128i s, __m128i d) const { return over2(s, d); }
};
struct Blend2 {
    __m128i operator()(__m128i s, __m128i d) const {
        return mix2(s, d, div255(_mm_mullo_epi16(alphaOf(s), alphaOf(d))));
    }
};
struct Dye2 {
    __m128i colour, alpha;
    __m128i operator()(__m128i mask, __m128i d) const {
        return mix2(colour, d, div255(_mm_mullo_epi16(alphaOf(mask), alpha)));
    }
};

// Runs f on four pixels at a time and returns how many it did.
template <typename F> inline int32_t fours(uint32_t* d, const uint32_t* s, int32_t n, const F& f) {
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = f(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero));
        const __m128i hi = f(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

void overSse2(uint32_t* d, const uint32_t* s, int32_t n) {
    const int32_t i = fours(d, s, n, Over2{});
    overPlain(d + i, s + i, n - i);
}
void blendSse2(uint32_t* d, const uint32_t* s, int32_t n) {
    const int32_t i = fours(d, s, n, Blend2{});
    blendPlain(d + i, s + i, n - i);
}
void dyeSse2(uint32_t* d, const uint32_t* mask, int32_t n, uint32_t colour) {
    const Dye2 f{_mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128()),
                 _mm_set1_epi16(int16_t(colour >> 24))};
    const int32_t i = fours(d, mask, n, f);
    dyePlain(d + i, mask + i, n - i, colour);
}

void fillSse2(uint32_t* d, int32_t n, uint32_t colour) {
    const __m128i c = _mm_set1_epi32(int(colour));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), c);
    fillPlain(d + i, n - i, colour);
}

constexpr RowFunctions kSse2{overSse2, blendSse2, dyeSse2, fillSse2};

} // namespace
#endif

// ---- AVX2: eight pixels a step, four per register; the last few through masked loads and stores ----

#define TALISKA_AVX2 __attribute__((target("avx2")))

namespace {

TALISKA_AVX2 inline __m256i div255(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_set1_epi16(257));
}
TALISKA_AVX2 inline __m256i alphaOf(__m256i px) {
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, //
                                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(px, spread);
}

TALISKA_AVX2 inline __m256i over4(__m256i s, __m256i d) {
    const __m256i alpha255 = _mm256_set_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0);
    const __m256i sa = alphaOf(s), da = alphaOf(d);
    const __m256i wd = div255(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(255), sa), da));
    const __m256i sc = _mm256_or_si256(s, alpha255), dc = _mm256_or_si256(d, alpha255);
    return div255(_mm256_add_epi16(_mm256_mullo_epi16(sa, sc), _mm256_mullo_epi16(wd, dc)));
}

// The alpha lanes (3 and 7 of each half) take da on both sides.
TALISKA_AVX2 inline __m256i mix4(__m256i s, __m256i d, __m256i da, __m256i weight) {
    const __m256i sc = _mm256_blend_epi16(s, da, 0x88);
    const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), weight);
    return div255(_mm256_add_epi16(_mm256_mullo_epi16(d, keep), _mm256_mullo_epi16(sc, weight)));
}

struct Over4 {
    // Eight sources all opaque: they are the result. All invisible over an opaque destination: nothing.
    TALISKA_AVX2 static int shortcut(__m256i sp, __m256i dp) {
        const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
        const __m256i sa = _mm256_and_si256(sp, alpha);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, alpha)) == -1) return 1;
        const __m256i clear = _mm256_cmpeq_epi32(sa, _mm256_setzero_si256());
        const __m256i dOpaque = _mm256_cmpeq_epi32(_mm256_and_si256(dp, alpha), alpha);
        return _mm256_movemask_epi8(_mm256_and_si256(clear, dOpaque)) == -1 ? 2 : 0;
    }
    TALISKA_AVX2 __m256i operator()(__m256i s, __m256i d) const { return over4(s, d); }
};
struct Blend4 {
    // Weight 255 everywhere (both opaque): the source. Weight 0 everywhere (either invisible): nothing.
    TALISKA_AVX2 static int shortcut(__m256i sp, __m256i dp) {
        const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u)), zero = _mm256_setzero_si256();
        const __m256i sa = _mm256_and_si256(sp, alpha), da = _mm256_and_si256(dp, alpha);
        if (_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi32(sa, alpha), _mm256_cmpeq_epi32(da, alpha))) == -1)
            return 1;
        return _mm256_movemask_epi8(
                   _mm256_or_si256(_mm256_cmpeq_epi32(sa, zero), _mm256_cmpeq_epi32(da, zero))) == -1
                   ? 2
                   : 0;
    }
    TALISKA_AVX2 __m256i operator()(__m256i s, __m256i d) const {
        const __m256i da = alphaOf(d);
        return mix4(s, d, da, div255(_mm256_mullo_epi16(alphaOf(s), da)));
    }
};
struct Dye4 {
    __m256i colour, alpha;
    // The mask invisible everywhere: nothing.
    TALISKA_AVX2 static int shortcut(__m256i mask, __m256i) {
        const __m256i a = _mm256_and_si256(mask, _mm256_set1_epi32(int(0xFF000000u)));
        return _mm256_testz_si256(a, a) ? 2 : 0;
    }
    TALISKA_AVX2 __m256i operator()(__m256i mask, __m256i d) const {
        return mix4(colour, d, alphaOf(d), div255(_mm256_mullo_epi16(alphaOf(mask), alpha)));
    }
};

// The eight pixels at s and d through f, or its shortcut: 1 stores the sources, 2 leaves d alone.
template <typename F> TALISKA_AVX2 inline __m256i eight(__m256i sp, __m256i dp, const F& f) {
    const __m256i zero = _mm256_setzero_si256();
    // unpack and pack work within each 128-bit half, so the pixels come back in their order.
    const __m256i lo = f(_mm256_unpacklo_epi8(sp, zero), _mm256_unpacklo_epi8(dp, zero));
    const __m256i hi = f(_mm256_unpackhi_epi8(sp, zero), _mm256_unpackhi_epi8(dp, zero));
    return _mm256_packus_epi16(lo, hi);
}

template <typename F> TALISKA_AVX2 inline void eights(uint32_t* d, const uint32_t* s, int32_t n, const F& f) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        switch (F::shortcut(sp, dp)) {
        case 1:
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sp);
            continue;
        case 2:
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), eight(sp, dp, f));
    }
    if (i == n) return;
    // Masked lanes are neither read nor written, so nothing beyond the row is touched.
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i sp = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), lanes);
    const __m256i dp = _mm256_maskload_epi32(reinterpret_cast<const int*>(d + i), lanes);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), lanes, eight(sp, dp, f));
}

TALISKA_AVX2 void overAvx2(uint32_t* d, const uint32_t* s, int32_t n) {
    eights(d, s, n, Over4{});
}
TALISKA_AVX2 void blendAvx2(uint32_t* d, const uint32_t* s, int32_t n) {
    eights(d, s, n, Blend4{});
}
TALISKA_AVX2 void dyeAvx2(uint32_t* d, const uint32_t* mask, int32_t n, uint32_t colour) {
    if ((colour >> 24) == 0) return;
    const Dye4 f{_mm256_unpacklo_epi8(_mm256_set1_epi32(int(colour)), _mm256_setzero_si256()),
                 _mm256_set1_epi16(int16_t(colour >> 24))};
    eights(d, mask, n, f);
}

TALISKA_AVX2 void fillAvx2(uint32_t* d, int32_t n, uint32_t colour) {
    const __m256i c = _mm256_set1_epi32(int(colour));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), c);
    if (i == n) return;
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), lanes, c);
}

constexpr RowFunctions kAvx2{overAvx2, blendAvx2, dyeAvx2, fillAvx2};

} // namespace

#endif

const RowFunctions* rowFunctions(Kernels kind) {
    switch (kind) {
    case Kernels::Plain:
        return &kPlain;
    case Kernels::Sse2:
#if TALISKA_X86_ROWS && defined(__SSE2__)
        return &kSse2; // built for a processor that has it
#else
        return nullptr;
#endif
    case Kernels::Avx2:
#if TALISKA_X86_ROWS
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

const RowFunctions& rows() {
    static const RowFunctions* const chosen = [] {
        for (Kernels k : {Kernels::Avx2, Kernels::Sse2})
            if (const RowFunctions* f = rowFunctions(k)) return f;
        return &kPlain;
    }();
    return *chosen;
}

} // namespace UIA::PictureRows
