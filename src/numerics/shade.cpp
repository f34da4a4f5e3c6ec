#include "numerics/shade.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/errors.h"
#include "util/number_format.h"
#include "util/thread_pool.h"

namespace kestrine::numerics {
namespace {

constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
// Histogram equalisation counts the cells into this many bins over the span: one bin per value
// for whole-numbered grids (counts) whose span is narrower, so their equalisation is exact.
constexpr size_t kEqualisationBins = size_t{1} << 16;

// The value of each cell of a one-plane grid (a mean is its sum over its count), NaN where empty:
// counts, sums and presence are empty at 0, extremes at NaN.
std::vector<double> cell_values(const GridLayout& layout, const void* cells) {
  const size_t n = layout.cells();
  std::vector<double> values(n);
  switch (layout.reduction) {
    case Reduction::count: {
      // A count by category is shaded by the total over its planes.
      const auto* counts = static_cast<const uint64_t*>(cells);
      const size_t planes = layout.planes();
      if (planes == 1) {
        for (size_t i = 0; i < n; ++i) {
          values[i] = counts[i] > 0 ? static_cast<double>(counts[i]) : kEmpty;
        }
        break;
      }
      for (size_t i = 0; i < n; ++i) {
        uint64_t total = 0;
        for (size_t p = 0; p < planes; ++p) total += counts[p * n + i];
        values[i] = total > 0 ? static_cast<double>(total) : kEmpty;
      }
      break;
    }
    case Reduction::any: {
      const auto* flags = static_cast<const uint8_t*>(cells);
      for (size_t i = 0; i < n; ++i) values[i] = flags[i] != 0 ? 1.0 : kEmpty;
      break;
    }
    case Reduction::sum: {
      const auto* sums = static_cast<const double*>(cells);
      for (size_t i = 0; i < n; ++i) values[i] = sums[i] != 0 ? sums[i] : kEmpty;
      break;
    }
    case Reduction::mean: {
      const auto* sums = static_cast<const double*>(cells);
      const double* counts = sums + n;
      for (size_t i = 0; i < n; ++i) values[i] = counts[i] > 0 ? sums[i] / counts[i] : kEmpty;
      break;
    }
    case Reduction::min:
    case Reduction::max: {
      const auto* extremes = static_cast<const double*>(cells);
      values.assign(extremes, extremes + n);
      break;
    }
  }
  return values;
}

// Maps cell values to positions t in [0, 1] along the table, and table positions back to values.
class Transfer {
 public:
  // `whole_numbers`: every value is a whole number (counts, presence), so a span narrower than
  // kEqualisationBins has one position per value, computed once.
  Transfer(const std::vector<double>& values, const ShadeOptions& options, bool whole_numbers)
      : how_(options.how) {
    if (options.span) {
      lo_ = (*options.span)[0];
      hi_ = (*options.span)[1];
      if (how_ == ShadeHow::log && !(lo_ > 0 && hi_ > 0)) {
        throw ValueError(joined({"a log shading needs a positive span; got (",
                                 shortest_decimal(lo_), ", ", shortest_decimal(hi_), ")"}));
      }
    } else {
      find_span(values);
    }
    whole_ = whole_numbers && std::floor(lo_) == lo_ &&
             hi_ - lo_ < static_cast<double>(kEqualisationBins);
    bins_ = whole_ ? static_cast<size_t>(hi_ - lo_) + 1 : kEqualisationBins;
    if (how_ == ShadeHow::eq_hist) count_distribution(values);
    if (whole_) {
      by_value_.resize(bins_);
      for (size_t k = 0; k < bins_; ++k) {
        by_value_[k] = computed_position(lo_ + static_cast<double>(k));
      }
    }
  }

  bool any() const { return any_; }

  // The table position of a finite value.
  double position(double v) const {
    v = std::clamp(v, lo_, hi_);
    if (whole_) return by_value_[static_cast<size_t>(v - lo_)];
    return computed_position(v);
  }

  // The value at table position t: the inverse of position().
  double value_at(double t) const {
    if (how_ == ShadeHow::eq_hist) {
      if (cumulative_.empty()) return hi_;
      const double wanted = static_cast<double>(below_first_) +
                            t * static_cast<double>(total_ - below_first_);
      const auto at =
          std::lower_bound(cumulative_.begin(), cumulative_.end(), wanted,
                           [](uint64_t c, double w) { return static_cast<double>(c) < w; });
      const size_t k = std::min<size_t>(at - cumulative_.begin(), cumulative_.size() - 1);
      return whole_ ? lo_ + static_cast<double>(k)
                    : lo_ + static_cast<double>(k) / static_cast<double>(bins_) * (hi_ - lo_);
    }
    // The ends exactly, which the round trip through the transfer function may miss.
    if (t <= 0) return lo_;
    if (t >= 1) return hi_;
    const double flo = forward(lo_);
    return inverse(flo + t * (forward(hi_) - flo));
  }

 private:
  double computed_position(double v) const {
    if (how_ == ShadeHow::eq_hist) {
      if (cumulative_.empty() || total_ == below_first_) return 1.0;
      return static_cast<double>(cumulative_[bin(v)] - below_first_) /
             static_cast<double>(total_ - below_first_);
    }
    const double flo = forward(lo_);
    const double range = forward(hi_) - flo;
    if (!(range > 0)) return 1.0;
    const double t = (forward(v) - flo) / range;
    // NaN only for an infinite value over a range wider than the largest double.
    if (std::isnan(t)) return v > 0 ? 1.0 : 0.0;
    return std::clamp(t, 0.0, 1.0);
  }


 private:
  void find_span(const std::vector<double>& values) {
    lo_ = std::numeric_limits<double>::infinity();
    hi_ = -lo_;
    for (double v : values) {
      if (!std::isfinite(v) || (how_ == ShadeHow::log && !(v > 0))) continue;
      lo_ = std::min(lo_, v);
      hi_ = std::max(hi_, v);
    }
    any_ = lo_ <= hi_;
    if (!any_) lo_ = hi_ = how_ == ShadeHow::log ? 1.0 : 0.0;
  }

  double forward(double v) const {
    switch (how_) {
      case ShadeHow::log: return v > 0 ? std::log10(v) : -std::numeric_limits<double>::infinity();
      case ShadeHow::cbrt: return std::cbrt(v);
      default: return v;
    }
  }
  double inverse(double f) const {
    switch (how_) {
      case ShadeHow::log: return std::pow(10.0, f);
      case ShadeHow::cbrt: return f * f * f;
      default: return f;
    }
  }

  size_t bin(double v) const {
    if (whole_) return static_cast<size_t>(v - lo_);
    // A span wider than the largest double makes the quotient NaN for an infinite value.
    const double position = (v - lo_) / (hi_ - lo_) * static_cast<double>(bins_);
    if (!(position > 0)) return 0;
    return std::min(static_cast<size_t>(std::min(position, static_cast<double>(bins_))),
                    bins_ - 1);
  }

  void count_distribution(const std::vector<double>& values) {
    if (!(hi_ > lo_)) return;
    cumulative_.assign(bins_, 0);
    for (double v : values) {
      if (std::isfinite(v)) ++cumulative_[bin(std::clamp(v, lo_, hi_))];
    }
    for (size_t k = 1; k < bins_; ++k) cumulative_[k] += cumulative_[k - 1];
    total_ = cumulative_.back();
    // The cells of the lowest occupied bin sit at the bottom of the table.
    const auto first = std::find_if(cumulative_.begin(), cumulative_.end(),
                                    [](uint64_t c) { return c > 0; });
    below_first_ = first == cumulative_.end() ? 0 : *first;
  }

  ShadeHow how_;
  double lo_ = 0;
  double hi_ = 1;
  bool any_ = true;
  bool whole_ = false;
  size_t bins_ = 0;
  std::vector<uint64_t> cumulative_;
  // With whole numbers, the position of each value from lo_ up.
  std::vector<double> by_value_;
  uint64_t total_ = 0;
  uint64_t below_first_ = 0;
};

// Empty cells within `radius` of non-empty ones take the colour of the one whose position is
// highest (the first in row order among equals). Positions are NaN where a cell is empty.
void spread_cells(size_t width, size_t height, const std::vector<double>& positions,
                  uint32_t radius, Rgba* colors) {
  const auto w = static_cast<ptrdiff_t>(width);
  const auto h = static_cast<ptrdiff_t>(height);
  const auto r = static_cast<ptrdiff_t>(radius);
  const std::vector<Rgba> before(colors, colors + width * height);
  parallel_for_ranges(height, rows_per_task(width * (2 * radius + 1)),
                      [&](size_t first_row, size_t end_row) {
    for (auto y = static_cast<ptrdiff_t>(first_row); y < static_cast<ptrdiff_t>(end_row); ++y) {
      for (ptrdiff_t x = 0; x < w; ++x) {
        if (!std::isnan(positions[static_cast<size_t>(y * w + x)])) continue;
        double best = -1;
        ptrdiff_t source = -1;
        for (ptrdiff_t dy = std::max(-r, -y); dy <= std::min(r, h - 1 - y); ++dy) {
          const auto reach =
              static_cast<ptrdiff_t>(std::sqrt(static_cast<double>(r * r - dy * dy)));
          const ptrdiff_t row = (y + dy) * w;
          for (ptrdiff_t column = std::max<ptrdiff_t>(x - reach, 0);
               column <= std::min(x + reach, w - 1); ++column) {
            const double t = positions[static_cast<size_t>(row + column)];
            if (t > best) {
              best = t;
              source = row + column;
            }
          }
        }
        if (source >= 0) colors[y * w + x] = before[static_cast<size_t>(source)];
      }
    }
  });
}

// Shades every cell into an image whose rows run from the grid's last row (the top of the y
// range) down: color_of(i, position) gives the colour of non-empty cell i. Spreads afterwards.
template <class ColorOf>
std::vector<uint8_t> shaded_image(const GridLayout& layout, const std::vector<double>& values,
                                  const Transfer& transfer, uint32_t spread,
                                  ColorOf&& color_of) {
  const size_t width = layout.width;
  const size_t height = layout.height;
  std::vector<uint8_t> rgba(layout.cells() * 4);
  auto* pixels = reinterpret_cast<Rgba*>(rgba.data());
  // Kept only for spreading, in the image's order.
  std::vector<double> positions(spread > 0 ? layout.cells() : 0);
  parallel_for_ranges(height, rows_per_task(width), [&](size_t first_row, size_t end_row) {
    for (size_t y = first_row; y < end_row; ++y) {
      const size_t image_row = (height - 1 - y) * width;
      for (size_t x = 0; x < width; ++x) {
        const size_t i = y * width + x;
        const double v = values[i];
        const double t = std::isnan(v) ? kEmpty : transfer.position(v);
        if (spread > 0) positions[image_row + x] = t;
        pixels[image_row + x] = std::isnan(t) ? Rgba{0, 0, 0, 0} : color_of(i, t);
      }
    }
  });
  if (spread > 0) spread_cells(width, height, positions, spread, pixels);
  return rgba;
}

}  // namespace

std::optional<ShadeHow> find_shade_how(std::string_view name) {
  if (name == "linear") return ShadeHow::linear;
  if (name == "log") return ShadeHow::log;
  if (name == "cbrt") return ShadeHow::cbrt;
  if (name == "eq_hist") return ShadeHow::eq_hist;
  return std::nullopt;
}

Shading shade_grid(const GridLayout& layout, const void* cells, std::span<const Rgba> table,
                   const ShadeOptions& options) {
  const std::vector<double> values = cell_values(layout, cells);
  const bool whole = layout.reduction == Reduction::count || layout.reduction == Reduction::any;
  const Transfer transfer(values, options, whole);
  const double last = static_cast<double>(table.size() - 1);
  Shading shading;
  shading.rgba = shaded_image(layout, values, transfer, options.spread, [&](size_t, double t) {
    Rgba color = table[static_cast<size_t>(t * last + 0.5)];
    color[3] = std::max(color[3], options.min_alpha);
    return color;
  });
  if (transfer.any()) {
    shading.table_values.resize(table.size());
    for (size_t k = 0; k < table.size(); ++k) {
      shading.table_values[k] = transfer.value_at(last == 0 ? 1.0 : static_cast<double>(k) / last);
    }
  }
  return shading;
}

Shading shade_categories(const GridLayout& layout, const void* cells,
                         std::span<const Rgba> colors, const ShadeOptions& options) {
  const std::vector<double> totals = cell_values(layout, cells);
  const Transfer transfer(totals, options, true);
  const auto* counts = static_cast<const uint64_t*>(cells);
  const size_t n = layout.cells();
  const double alpha_range = 255.0 - options.min_alpha;
  Shading shading;
  shading.rgba = shaded_image(layout, totals, transfer, options.spread, [&](size_t i, double t) {
    std::array<double, 3> sum{};
    for (size_t c = 0; c < layout.categories; ++c) {
      const auto count = static_cast<double>(counts[c * n + i]);
      for (size_t k = 0; k < 3; ++k) sum[k] += count * colors[c][k];
    }
    Rgba mixed;
    for (size_t k = 0; k < 3; ++k) mixed[k] = static_cast<uint8_t>(sum[k] / totals[i] + 0.5);
    mixed[3] = static_cast<uint8_t>(options.min_alpha + alpha_range * t + 0.5);
    return mixed;
  });
  return shading;
}

}  // namespace kestrine::numerics
