// Base64 for the attachment of the fax mail: whole 68-character lines,
// sixteen characters at a time with SSSE3 where the processor has it.
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mail/mimecomposer.h"

namespace mail {
namespace mime {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

namespace {

// Two base64 characters for every 12-bit value: three input bytes take two
// lookups instead of four.
struct Base64Pairs {
  char pair[4096][2];
  constexpr Base64Pairs() : pair() {
    for (int v = 0; v < 4096; ++v) {
      pair[v][0] = kBase64Alphabet[v >> 6];
      pair[v][1] = kBase64Alphabet[v & 63];
    }
  }
};
constexpr Base64Pairs kBase64Pairs;

inline char* EncodeGroups(const unsigned char* in, int groups, char* o) {
  for (int g = 0; g < groups; ++g, in += 3, o += 4) {
    const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    std::memcpy(o, kBase64Pairs.pair[v >> 12], 2);
    std::memcpy(o + 2, kBase64Pairs.pair[v & 0xfff], 2);
  }
  return o;
}

}  // namespace

int Base64Encode(const char* data, int length, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  char* o = EncodeGroups(in, length / 3, out);
  const int i = length / 3 * 3;
  if (i < length) {
    unsigned v = unsigned{in[i]} << 16;
    if (i + 1 < length) v |= unsigned{in[i + 1]} << 8;
    *o++ = kBase64Alphabet[v >> 18];
    *o++ = kBase64Alphabet[(v >> 12) & 63];
    *o++ = i + 1 < length ? kBase64Alphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return static_cast<int>(o - out);
}

#if defined(__x86_64__)
namespace {

// Twelve bytes (of the sixteen loaded) to sixteen base64 characters with
// SSSE3: the bytes are spread so that each 32-bit lane holds one group, the
// four 6-bit values are moved into the four bytes of the lane, and each is
// turned into its character by adding the offset of its range of the
// alphabet.
__attribute__((target("ssse3"))) inline __m128i EncodeTwelve(__m128i in) {
  in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
  const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
  const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
  const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
  const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(t1, t3);
  // 0..25 -> 13 ('A'), 26..51 -> 0 ('a' - 26), 52..61 -> 1..10 ('0' - 52),
  // 62 -> 11 ('+' - 62), 63 -> 12 ('/' - 63).
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values);
}

// Whole lines while 52 bytes can be loaded (the last load of a line reads
// one byte past it); returns how many input bytes were encoded.
__attribute__((target("ssse3"))) qsizetype LinesSsse3(const char* data, qsizetype length, char*& o) {
  qsizetype i = 0;
  for (; i + kBase64BytesPerLine + 1 <= length; i += kBase64BytesPerLine) {
    for (int k = 0; k < 48; k += 12) {
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), EncodeTwelve(in));
      o += 16;
    }
    o = EncodeGroups(reinterpret_cast<const unsigned char*>(data + i + 48), 1, o);
    *o++ = '\n';
  }
  return i;
}

bool HaveSsse3() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
}

}  // namespace
#endif

qsizetype Base64Lines(const char* data, qsizetype length, char* out) {
  char* o = out;
  qsizetype i = 0;
#if defined(__x86_64__)
  if (HaveSsse3()) i = LinesSsse3(data, length, o);
#endif
  for (; i + kBase64BytesPerLine <= length; i += kBase64BytesPerLine) {
    o = EncodeGroups(reinterpret_cast<const unsigned char*>(data + i), kBase64BytesPerLine / 3, o);
    *o++ = '\n';
  }
  if (i < length) {
    o += Base64Encode(data + i, static_cast<int>(length - i), o);
    *o++ = '\n';
  }
  return o - out;
}

}  // namespace mime
}  // namespace mail
