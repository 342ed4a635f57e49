// Window shapes: the least-squares parabola, its class, and the window layout rule.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "indexer/band_analyzer.h"
#include "indexer/window_shapes.h"

namespace adec::indexer {
namespace {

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
    EXPECT_FALSE(fit.Fit(ys.data()));
    for (float c : fit.Coefficients()) EXPECT_EQ(c, 0.0f);
}

TEST(WindowShapes, ConstantValuesLeaveSmallRoundingCoefficients) {
    std::vector<int32_t> ys(30, 19);
    TPolyFit fit(30, 2);
    fit.Fit(ys.data());
    const auto& c = fit.Coefficients();
    EXPECT_NEAR(c[0], 19.0f, 1e-3);
    EXPECT_NE(c[1], 0.0f);
    EXPECT_NE(c[2], 0.0f);
}

}  // namespace
}  // namespace adec::indexer
