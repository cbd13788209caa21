// Uint128's portable form: known results that hold on every target, whatever
// form Uint128 takes there, and where the compiler has unsigned __int128 a
// seeded sweep that holds every operation of the portable form to it.
#include "runtime/unsigned_128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr std::uint64_t kOnes = ~std::uint64_t{0};

std::string Show(PortableUint128 x) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (const std::uint64_t half : {x.high, x.low}) {
    for (int shift = 60; shift >= 0; shift -= 4) text += kDigits[(half >> shift) & 15];
  }
  return text;
}

// ---- known results ---------------------------------------------------------

TEST(PortableUint128, ProductsAndQuotientsGiveKnownResults) {
  struct Quotient {
    PortableUint128 dividend;
    std::uint64_t divisor;
    PortableUint128 expected;
  };
  // Divisors with the top bit set and far below it, dividends whose high
  // half reaches the divisor (a quotient wider than 64 bits), and quotient
  // digits that need their correction steps (divisors of the form 2^63 + 1).
  const Quotient quotients[] = {
      {{kOnes, 0}, 0x8000000000000001u, {1, 0xfffffffffffffffau}},
      {{0x8000000000000000u, 0x1234}, 0x8000000000000001u, {0, 0xfffffffffffffffeu}},
      {{kOnes, kOnes}, 0xffffffff00000001u, {1, 0xffffffffu}},
      {{kOnes, kOnes}, kOnes, {1, 1}},
      {{kOnes, 0}, kOnes, {1, 0}},
      {{0x123456789abcdef0u, 0x0fedcba987654321u}, 0x100000000u, {0x12345678u, 0x9abcdef00fedcba9u}},
      {PortableUint128(1) << 127, 3, {0x2aaaaaaaaaaaaaaau, 0xaaaaaaaaaaaaaaaau}},
      {{0, 41}, 1, {0, 41}},
      {{0, 41}, 42, {0, 0}},
  };
  for (const Quotient& q : quotients) {
    EXPECT_EQ(q.dividend / q.divisor, q.expected) << Show(q.dividend) << " / " << q.divisor << " gave "
                                                  << Show(q.dividend / q.divisor);
  }
  EXPECT_EQ(WideProduct(kOnes, kOnes), PortableUint128(kOnes - 1, 1));
  EXPECT_EQ(WideProduct(0xdeadbeefcafebabeu, 0x0123456789abcdefu),
            PortableUint128(0xfd5bdeeeb2a01du, 0x7eb689f4ea447d62u));
  EXPECT_EQ(PortableUint128(3, kOnes) * 2, PortableUint128(7, kOnes - 1));
}

TEST(PortableUint128, ShiftsSumsAndComparisonsCarryAcrossTheHalves) {
  const PortableUint128 x(0x0123456789abcdefu, 0xfedcba9876543210u);
  EXPECT_EQ(x << 0, x);
  EXPECT_EQ(x >> 0, x);
  EXPECT_EQ(x << 4, PortableUint128(0x123456789abcdeffu, 0xedcba98765432100u));
  EXPECT_EQ(x >> 4, PortableUint128(0x00123456789abcdeu, 0xffedcba987654321u));
  EXPECT_EQ(x << 64, PortableUint128(0xfedcba9876543210u, 0));
  EXPECT_EQ(x >> 64, PortableUint128(0, 0x0123456789abcdefu));
  EXPECT_EQ(x << 127, PortableUint128(0, 0));
  EXPECT_EQ(x >> 120, PortableUint128(0, 0x01));
  EXPECT_EQ(PortableUint128(0, kOnes) + 1, PortableUint128(1, 0));
  EXPECT_EQ(PortableUint128(1, 0) - 1, PortableUint128(0, kOnes));
  EXPECT_EQ(PortableUint128(0, 0) - 1, PortableUint128(kOnes, kOnes));
  EXPECT_TRUE(PortableUint128(0, kOnes) < PortableUint128(1, 0));
  EXPECT_FALSE(PortableUint128(1, 0) < PortableUint128(0, kOnes));
  EXPECT_FALSE(x < x);
  EXPECT_TRUE(x != (x | 1));
  EXPECT_EQ(static_cast<std::uint64_t>(x), 0xfedcba9876543210u);
  EXPECT_EQ(x & PortableUint128(kOnes, 0), PortableUint128(0x0123456789abcdefu, 0));
}

// ---- against the compiler's type -------------------------------------------

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Native;

Native ToNative(PortableUint128 x) { return (static_cast<Native>(x.high) << 64) | x.low; }

TEST(PortableUint128, EveryOperationGivesTheCompilersResult) {
  std::mt19937_64 random(20270104);
  // Sparse values (few bits set, long runs of ones and zeros) find carries
  // and correction steps that uniform ones rarely reach.
  const auto value = [&](bool sparse) {
    std::uint64_t bits = random();
    if (sparse) bits = (bits & random() & random()) ^ (random() % 2 == 0 ? 0 : kOnes);
    return bits;
  };
  int differences = 0;
  std::string shown;
  const auto check = [&](const char* what, PortableUint128 got, Native expected) {
    if (ToNative(got) == expected) return;
    if (++differences <= 8) shown += std::string(what) + ": " + Show(got) + "\n";
  };
  for (int i = 0; i < 200000; ++i) {
    const bool sparse = i % 2 == 0;
    const PortableUint128 a(value(sparse), value(sparse));
    const PortableUint128 b(value(sparse), value(sparse));
    std::uint64_t d = value(sparse) >> (random() % 64);
    if (d == 0) d = 1;
    const int places = static_cast<int>(random() % 128);
    const Native na = ToNative(a);
    const Native nb = ToNative(b);
    check("wide product", WideProduct(a.low, b.low), static_cast<Native>(a.low) * b.low);
    check("product", a * d, na * d);
    check("quotient", a / d, na / d);
    check("sum", a + b, na + nb);
    check("difference", a - b, na - nb);
    check("left shift", a << places, na << places);
    check("right shift", a >> places, na >> places);
    check("or", a | b, na | nb);
    check("and", a & b, na & nb);
    if ((a < b) != (na < nb) || (a == b) != (na == nb)) {
      if (++differences <= 8) shown += "comparison of " + Show(a) + " and " + Show(b) + "\n";
    }
  }
  EXPECT_EQ(differences, 0) << shown;
}
#endif

}  // namespace
