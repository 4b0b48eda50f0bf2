#include "injector/exact_orientation.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessaline::injector {
namespace {

__extension__ typedef unsigned __int128 Product;

// A signed integer of any size; just enough arithmetic for one cross product of doubles.
class ExactInteger {
public:
  // mantissa * 2^shift.
  static ExactInteger shifted(std::int64_t mantissa, int shift) {
    ExactInteger value;
    value.negative_ = mantissa < 0;
    const std::uint64_t magnitude =
        mantissa < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(mantissa) : static_cast<std::uint64_t>(mantissa);
    const int limb = shift / 64;
    const int bits = shift % 64;
    value.limbs_.assign(static_cast<std::size_t>(limb) + 2, 0);
    value.limbs_[limb] = magnitude << bits;
    value.limbs_[limb + 1] = bits == 0 ? 0 : magnitude >> (64 - bits);
    value.trim();
    return value;
  }

  int sign() const { return limbs_.empty() ? 0 : negative_ ? -1 : 1; }

  friend ExactInteger operator-(const ExactInteger& a, const ExactInteger& b) {
    ExactInteger negated = b;
    negated.negative_ = !b.negative_;
    return a + negated;
  }

  friend ExactInteger operator+(const ExactInteger& a, const ExactInteger& b) {
    ExactInteger sum;
    if (a.negative_ == b.negative_) {
      sum.limbs_ = add(a.limbs_, b.limbs_);
      sum.negative_ = a.negative_;
    } else if (compare(a.limbs_, b.limbs_) >= 0) {
      sum.limbs_ = subtract(a.limbs_, b.limbs_);
      sum.negative_ = a.negative_;
    } else {
      sum.limbs_ = subtract(b.limbs_, a.limbs_);
      sum.negative_ = b.negative_;
    }
    sum.trim();
    return sum;
  }

  friend ExactInteger operator*(const ExactInteger& a, const ExactInteger& b) {
    ExactInteger product;
    if (a.limbs_.empty() || b.limbs_.empty())
      return product;
    product.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        const Product step = Product{a.limbs_[i]} * b.limbs_[j] + product.limbs_[i + j] + carry;
        product.limbs_[i + j] = static_cast<std::uint64_t>(step);
        carry = static_cast<std::uint64_t>(step >> 64);
      }
      product.limbs_[i + b.limbs_.size()] = carry;
    }
    product.negative_ = a.negative_ != b.negative_;
    product.trim();
    return product;
  }

private:
  using Limbs = std::vector<std::uint64_t>;

  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0)
      limbs_.pop_back();
    if (limbs_.empty())
      negative_ = false;
  }

  static int compare(const Limbs& a, const Limbs& b) {
    if (a.size() != b.size())
      return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
      if (a[i] != b[i])
        return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }

  static Limbs add(const Limbs& a, const Limbs& b) {
    Limbs sum(std::max(a.size(), b.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i + 1 < sum.size(); ++i) {
      const Product step = Product{i < a.size() ? a[i] : 0} + (i < b.size() ? b[i] : 0) + carry;
      sum[i] = static_cast<std::uint64_t>(step);
      carry = static_cast<std::uint64_t>(step >> 64);
    }
    sum.back() = carry;
    return sum;
  }

  // a - b for a >= b.
  static Limbs subtract(const Limbs& a, const Limbs& b) {
    Limbs difference(a.size(), 0);
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::uint64_t subtrahend = i < b.size() ? b[i] : 0;
      const std::uint64_t step = a[i] - subtrahend - borrow;
      borrow = (a[i] < subtrahend || (a[i] == subtrahend && borrow != 0)) ? 1 : 0;
      difference[i] = step;
    }
    return difference;
  }

  bool negative_ = false;
  Limbs limbs_;
};

// A finite double as mantissa * 2^exponent with an integer mantissa below 2^53 in magnitude.
struct Decomposed {
  std::int64_t mantissa = 0;
  int exponent = 0;
};

Decomposed decompose(double value) {
  if (value == 0.0)
    return {};
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent); // 0.5 <= |fraction| < 1
  return {static_cast<std::int64_t>(std::ldexp(fraction, 53)), exponent - 53};
}

} // namespace

int orientation_sign(DesktopPoint a, DesktopPoint b, DesktopPoint p) {
  const std::array<double, 6> values = {a.x, a.y, b.x, b.y, p.x, p.y};
  if (!std::ranges::all_of(values, [](double v) { return std::isfinite(v); }))
    return 0;
  std::array<Decomposed, 6> parts;
  int lowest = INT_MAX;
  for (std::size_t i = 0; i < values.size(); ++i) {
    parts[i] = decompose(values[i]);
    if (parts[i].mantissa != 0)
      lowest = std::min(lowest, parts[i].exponent);
  }
  if (lowest == INT_MAX)
    return 0; // all points at the origin
  // Every value becomes an integer multiple of the smallest power of two among them.
  std::array<ExactInteger, 6> exact;
  for (std::size_t i = 0; i < values.size(); ++i) {
    exact[i] = ExactInteger::shifted(parts[i].mantissa, parts[i].mantissa == 0 ? 0 : parts[i].exponent - lowest);
  }
  const ExactInteger& ax = exact[0];
  const ExactInteger& ay = exact[1];
  const ExactInteger& bx = exact[2];
  const ExactInteger& by = exact[3];
  const ExactInteger& px = exact[4];
  const ExactInteger& py = exact[5];
  return ((bx - ax) * (py - ay) - (by - ay) * (px - ax)).sign();
}

} // namespace tessaline::injector
