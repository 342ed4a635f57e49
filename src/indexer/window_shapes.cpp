// Window shapes of a band: least-squares parabolas over 30-frame windows and their classes.
// Built with -ffp-contract=off: the single-precision rounding of every stored value and the
// order of every sum are part of the results.
#include "indexer/window_shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "indexer/band_analyzer.h"

namespace adec::indexer {
namespace {

// a + b, and a - b * c, formed in double precision and stored in single precision.
float AddF(float a, double b) { return static_cast<float>(static_cast<double>(a) + b); }
// The double product of two floats is exact, so rounding happens only in the subtraction and in
// the final store.
float MulSubF(float a, float b, float c) {
    return static_cast<float>(static_cast<double>(a) - static_cast<double>(b) * static_cast<double>(c));
}

}  // namespace

// Square-and-multiply, rounded to single precision after each product, so another order of
// multiplication could change the last bits. For x = 3 and e = 5 the base runs 3, 9, 81 and the
// result is 3 * 81 = 243. An exponent of 0 or less gives 1.
float IntegerPower(float x, int e) {
    float result = 1.0f;
    float base = x;
    while (e > 0) {
        if (e & 1) result = static_cast<float>(static_cast<double>(result) * base);
        e >>= 1;
        if (e > 0) base = static_cast<float>(static_cast<double>(base) * base);
    }
    return result;
}

// The matrix depends only on the point count and the degree, so it is built and eliminated once
// here, and Fit then handles any number of windows with the stored factors. The abscissas are 1 to
// `points`, not 0-based, and ClassifyShape evaluates the parabola on the same scale.
TPolyFit::TPolyFit(int points, int degree)
    : points_(points),
      degree_(degree),
      coefficients_(static_cast<size_t>(degree + 1)),
      rhs_(static_cast<size_t>(degree + 1)),
      xs_(static_cast<size_t>(points)),
      ys_(static_cast<size_t>(points)),
      matrix_(static_cast<size_t>(degree + 1), std::vector<float>(static_cast<size_t>(degree + 1))),
      powers_(static_cast<size_t>(degree + 1), std::vector<float>(static_cast<size_t>(points))) {
    for (int k = 0; k < points_; ++k) xs_[k] = static_cast<float>(k + 1);
    for (int i = 0; i <= degree_; ++i) {
        for (int k = 0; k < points_; ++k) powers_[i][k] = IntegerPower(xs_[k], i);
    }
    BuildMatrix();
    RepairZeroDiagonal();
    Eliminate();
}

// Normal equations: matrix[i][j] = sum over k of xs[k]^(i+j), in order of k.
void TPolyFit::BuildMatrix() {
    for (int i = 0; i <= degree_; ++i) {
        for (int j = 0; j <= degree_; ++j) {
            float sum = 0.0f;
            // Exponents reach twice the degree, beyond what powers_ holds, so they are computed
            // here. With 30 points the first row starts with 30 and 465.
            for (int k = 0; k < points_; ++k) sum = AddF(sum, IntegerPower(xs_[k], i + j));
            matrix_[i][j] = sum;
        }
    }
}

void TPolyFit::RepairZeroDiagonal() {
    for (int i = 0; i <= degree_; ++i) {
        if (matrix_[i][i] != 0.0f) continue;
        for (int j = 0; j <= degree_; ++j) {
            // Requiring both crossing elements to be nonzero makes both diagonal places nonzero
            // after the swap. The swap is recorded because Fit must reorder its right-hand side
            // the same way.
            if (j != i && matrix_[j][i] != 0.0f && matrix_[i][j] != 0.0f) {
                std::swap(matrix_[i], matrix_[j]);
                swaps_.emplace_back(i, j);
                break;
            }
        }
    }
}

// Forward elimination without pivoting; a zero pivot stops it (the fit then leaves all
// coefficients 0).
void TPolyFit::Eliminate() {
    for (int p = 0; p <= degree_; ++p) {
        for (int r = p + 1; r <= degree_; ++r) {
            if (matrix_[p][p] == 0.0f) {
                singular_ = true;
                return;
            }
            // Taken before the row update below, which overwrites matrix_[r][p].
            const float factor = static_cast<float>(static_cast<double>(matrix_[r][p]) / matrix_[p][p]);
            for (int col = p; col <= degree_; ++col) matrix_[r][col] = MulSubF(matrix_[r][col], factor, matrix_[p][col]);
            // Stored in the order (p, r), which for degree 2 is (0,1), (0,2), (1,2). Fit reads
            // them back with the same loops.
            factors_.push_back(factor);
        }
    }
}

// Reads `points` values. The result tells whether the leading coefficient is positive, that is,
// whether a parabola opens upward.
bool TPolyFit::Fit(const int32_t* values) {
    for (int k = 0; k < points_; ++k) ys_[k] = static_cast<float>(values[k]);
    for (int i = 0; i <= degree_; ++i) {
        // Cleared first so that the early return for a singular matrix leaves zeros and not the
        // previous window's coefficients.
        coefficients_[i] = 0.0f;
        float sum = 0.0f;
        for (int k = 0; k < points_; ++k) sum = AddF(sum, static_cast<double>(ys_[k]) * powers_[i][k]);
        rhs_[i] = sum;
    }
    for (const auto& [i, j] : swaps_) std::swap(rhs_[i], rhs_[j]);
    size_t f = 0;
    // Repeats the elimination on the right-hand side. The checks on f end it where a stopped
    // elimination left no more factors.
    for (int p = 0; p <= degree_ && f < factors_.size(); ++p) {
        for (int r = p + 1; r <= degree_ && f < factors_.size(); ++r) rhs_[r] = MulSubF(rhs_[r], factors_[f++], rhs_[p]);
    }
    if (singular_) return false;
    // Back substitution from the highest power down, as each coefficient needs those above it.
    for (int p = degree_; p >= 0; --p) {
        float sum = 0.0f;
        for (int col = p + 1; col <= degree_; ++col)
            sum = AddF(sum, static_cast<double>(matrix_[p][col]) * coefficients_[col]);
        coefficients_[p] = static_cast<float>((static_cast<double>(rhs_[p]) - sum) / matrix_[p][p]);
    }
    return coefficients_[degree_] > 0.0f;
}

// Compares the curve's first, last and extreme values; v must have room for n values. Coefficients
// 0, -4, 1 with n = 5 give -3, -4, -3, 0, 5: the extreme is the inner minimum -4 and the end lies
// above the start, so the class is 1.
int ClassifyShape(float c0, float c1, float c2, int n, double* v) {
    if (n < 1) return 0;
    for (int x = 1; x <= n; ++x) {
        const double dx = x;
        v[x - 1] = static_cast<double>(c1) * dx + c0 + static_cast<double>(c2) * (dx * dx);
    }
    int argMin = 0, argMax = 0;
    double lowest = v[0], highest = v[0];
    for (int i = 1; i < n; ++i) {
        // Ties move to the later index, and a flat curve only moves argMin, which ends on the last
        // point.
        if (v[i] <= lowest) {
            lowest = v[i];
            argMin = i;
        } else if (v[i] >= highest) {
            highest = v[i];
            argMax = i;
        }
    }
    // An inner maximum is preferred, then an inner minimum. A monotonic or flat curve has neither
    // and uses its middle point, index 15 of 30.
    const int e = argMax > 0 && argMax < n - 1 ? argMax : argMin > 0 && argMin < n - 1 ? argMin : n / 2;
    const double first = v[0], last = v[n - 1], extreme = v[e];
    // The order of the tests matters: a flat curve stops here with 0. Rising curves also give 0,
    // falling ones 3, and a peak that ends no higher than it began gives 2.
    if (last >= first && extreme >= last) return 0;
    if (first < extreme && extreme < last) return 0;
    if (extreme <= first && last > first) return 1;
    if (last <= first && extreme > first) return 2;
    if (extreme <= last && last < first) return 3;
    if (extreme < first && last < extreme) return 3;
    return 0;
}

int TBandAnalyzer::LayOutWindows(int startFrame, int minimumWindows) {
    // A window of no frames (or of no defined length) cannot be fitted.
    windowFrames_ = frameMs_ > 0 && windowMs_ > 0 ? static_cast<int>(static_cast<double>(windowMs_) / frameMs_) : 0;
    const int W = windowFrames_;
    if (W < 1) return -1;
    // A rounded-up estimate, used for the minimum check and for sizing; the fitted count replaces
    // it below. From frame 0, 160 frames with W = 30 give 6 here but 5 fitted windows, so
    // featureShapes_ keeps a sixth entry of 0. Readers must go by WindowCount().
    windowCount_ = TruncateToInt(std::ceil(static_cast<float>(static_cast<float>(frameCount_ - startFrame) /
                                                              static_cast<float>(W))));
    if (windowCount_ < minimumWindows) return -1;
    featureShapes_.assign(static_cast<size_t>(std::max(windowCount_, 0)), 0);
    std::vector<double> scratch(static_cast<size_t>(W));
    auto classify = [&](const std::vector<int32_t>& series, std::vector<int8_t>& shapes) {
        TPolyFit fit(W, 2);
        int k = 0;
        // Windows do not overlap, and the last four frames stay outside them all.
        for (int f = startFrame; f + W <= frameCount_ - 4; f += W, ++k) {
            // The result is not needed, since the class follows from the coefficients alone.
            fit.Fit(series.data() + f);
            const auto& c = fit.Coefficients();
            shapes[static_cast<size_t>(k)] = static_cast<int8_t>(ClassifyShape(c[0], c[1], c[2], W, scratch.data()));
        }
        return k;
    };
    const int windows = startFrame >= 0 ? classify(features_, featureShapes_) : 0;
    windowCount_ = windows;
    envelopeShapes_.assign(static_cast<size_t>(windows), 0);
    // Fits the same number of windows as the first pass, because the loop bounds do not depend on
    // the series.
    if (windows > 0) classify(envelope_, envelopeShapes_);
    return 0;
}

}  // namespace adec::indexer
