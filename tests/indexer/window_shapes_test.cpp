// Window shapes: the least-squares parabola, its class, and the window layout rule.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "indexer/band_analyzer.h"
#include "indexer/window_shapes.h"

namespace adec::indexer {
namespace {

// Samples the curve at x = 1 to 30, the same positions the fit assumes, and passes the
// coefficients in ascending powers of x. The result of Fit is ignored, so an all-zero curve is
// classified too, from its zero coefficients.
int ShapeOf(const std::function<int(int)>& value) {
    std::vector<int32_t> ys;
    for (int x = 1; x <= 30; ++x) ys.push_back(value(x));
    TPolyFit fit(30, 2);
    fit.Fit(ys.data());
    std::vector<double> scratch(30);
    const auto& c = fit.Coefficients();
    return ClassifyShape(c[0], c[1], c[2], 30, scratch.data());
}

TEST(WindowShapes, ClassesOfTheTypicalCurves) {
    // For curved shapes the class depends on which end is higher. (x - 12)^2 runs from 121 to 324
    // and is class 1, while (x - 19)^2 runs from 324 to 121 and counts as a fall, class 3.
    struct Case {
        const char* name;
        std::function<int(int)> value;
        int shape;
    } cases[] = {
        {"rise", [](int x) { return x; }, 0},
        {"fall", [](int x) { return 31 - x; }, 3},
        {"dip ending higher", [](int x) { return (x - 12) * (x - 12); }, 1},
        {"dip ending lower (rule 5)", [](int x) { return (x - 19) * (x - 19); }, 3},
        {"hump ending lower", [](int x) { return 1000 - (x - 12) * (x - 12); }, 2},
        {"hump ending higher (rule 1)", [](int x) { return 1000 - (x - 19) * (x - 19); }, 0},
        {"all zero", [](int) { return 0; }, 0},
        // The canaries of the single-precision rounding and the order of the steps.
        {"all 19", [](int) { return 19; }, 1},
        {"all 1400", [](int) { return 1400; }, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(ShapeOf(c.value), c.shape) << c.name;
}

TEST(WindowShapes, AllZeroValuesGiveZeroCoefficients) {
    std::vector<int32_t> ys(30, 0);
    TPolyFit fit(30, 2);
    // False reports the all-zero input, but the coefficients can still be read afterwards.
    EXPECT_FALSE(fit.Fit(ys.data()));
    for (float c : fit.Coefficients()) EXPECT_EQ(c, 0.0f);
}

TEST(WindowShapes, ConstantValuesLeaveSmallRoundingCoefficients) {
    std::vector<int32_t> ys(30, 19);
    TPolyFit fit(30, 2);
    fit.Fit(ys.data());
    const auto& c = fit.Coefficients();
    EXPECT_NEAR(c[0], 19.0f, 1e-3);
    // Exact arithmetic would give 0 here. The residue must stay, because it decides the class of a
    // flat window: all 19 is class 1, all 1400 is class 3.
    EXPECT_NE(c[1], 0.0f);
    EXPECT_NE(c[2], 0.0f);
}

// The fit step by step as defined, everything rebuilt for each fit (the fit under test
// eliminates the matrix once and replays it).
std::vector<float> LiteralFit(const std::vector<int32_t>& values) {
    const int n = static_cast<int>(values.size()), d = 2;
    // Each step computes in double and rounds to float at once; keeping more precision between
    // steps would change the last bits and break the exact comparison.
    auto f = [](double v) { return static_cast<float>(v); };
    std::vector<float> xs(n), ys(n), rhs(d + 1, 0.0f), c(d + 1, 0.0f);
    std::vector<std::vector<float>> m(d + 1, std::vector<float>(d + 1, 0.0f));
    for (int k = 0; k < n; ++k) {
        xs[k] = static_cast<float>(k + 1);
        ys[k] = static_cast<float>(values[k]);
    }
    for (int i = 0; i <= d; ++i) {
        for (int j = 0; j <= d; ++j) {
            // Each cell sums x^(i + j) over the positions, so the first row starts with 30, 465
            // and 9455.
            for (int k = 0; k < n; ++k) m[i][j] = f(static_cast<double>(m[i][j]) + IntegerPower(xs[k], i + j));
        }
        for (int k = 0; k < n; ++k) rhs[i] = f(rhs[i] + static_cast<double>(ys[k]) * IntegerPower(xs[k], i));
    }
    for (int p = 0; p <= d; ++p) {
        for (int r = p + 1; r <= d; ++r) {
            // The factor is taken before the row changes, since the loop below also overwrites
            // m[r][p]. Rows are not swapped; the first factor is 465 / 30 = 15.5.
            const float factor = f(static_cast<double>(m[r][p]) / m[p][p]);
            for (int col = p; col <= d; ++col) m[r][col] = f(m[r][col] - static_cast<double>(factor) * m[p][col]);
            rhs[r] = f(rhs[r] - static_cast<double>(factor) * rhs[p]);
        }
    }
    // Runs from the highest power down because c[p] needs the coefficients above it; for p = 2 the
    // sum is empty.
    for (int p = d; p >= 0; --p) {
        float sum = 0.0f;
        for (int col = p + 1; col <= d; ++col) sum = f(sum + static_cast<double>(m[p][col]) * c[col]);
        c[p] = f((static_cast<double>(rhs[p]) - sum) / m[p][p]);
    }
    return c;
}

TEST(WindowShapes, RepeatedFitsEqualTheStepByStepFit) {
    TPolyFit fit(30, 2);
    uint32_t seed = 5;
    for (int round = 0; round < 200; ++round) {
        std::vector<int32_t> values(30);
        for (auto& v : values) {
            seed = seed * 1664525u + 1013904223u;
            // The shift runs from 8 to 23, so the values range from below 2^24 down to below 512
            // and rounding is tested at many magnitudes.
            v = static_cast<int32_t>(seed >> (8 + round % 16));
        }
        // One object serves all 200 rounds, so a fit that altered the stored elimination would
        // make a later round differ.
        fit.Fit(values.data());
        const auto expected = LiteralFit(values);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(fit.Coefficients()[i], expected[i]) << round << " " << i;
    }
}

}  // namespace
}  // namespace adec::indexer
