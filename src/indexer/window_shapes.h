#pragma once
// Least-squares parabolas over the windows of a band's per-frame series and the shape
// class (0 rise, 1 dip ending higher, 2 hump ending lower, 3 fall) of each fitted curve.
#include <cstdint>
#include <vector>

namespace adec::indexer {

// Polynomial least-squares fit in single precision: every product and sum is formed in
// double precision and rounded to single precision where it is stored.
class TPolyFit {
public:
    TPolyFit(int points, int degree);
    // Fits values[0 .. points-1] at x = 1 .. points; true when the leading coefficient is > 0.
    bool Fit(const int32_t* values);
    const std::vector<float>& Coefficients() const { return coefficients_; }

private:
    void BuildMatrix();
    void RepairZeroDiagonal();
    void Eliminate();

    int points_, degree_;
    std::vector<float> coefficients_, rhs_, xs_, ys_;
    std::vector<std::vector<float>> matrix_;
    // The matrix depends on the x values alone, so its elimination is done once; a fit
    // replays the recorded row swaps and factors on its right-hand side.
    std::vector<std::pair<int, int>> swaps_;
    std::vector<float> factors_;  // one per (pivot column, row) in elimination order
    bool singular_ = false;
    std::vector<std::vector<float>> powers_;  // powers_[i][k] = xs[k]^i
};

// Class of c0 + c1 x + c2 x^2 over x = 1 .. n; `scratch` holds at least n doubles.
int ClassifyShape(float c0, float c1, float c2, int n, double* scratch);

// x^e by repeated squaring, each product rounded to single precision.
float IntegerPower(float x, int e);

}  // namespace adec::indexer
