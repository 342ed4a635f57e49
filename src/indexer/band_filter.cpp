// Precision is part of the interface here: every step is formed in double precision and
// rounded to single precision where the state or the output stores it. This file is built
// with -ffp-contract=off so that no multiply-add is fused.
#include "indexer/band_filter.h"

#include <cmath>


namespace adec::indexer {
namespace {

constexpr double kP = 2.0, kM = -2.0;

struct RateDesigns {
    uint32_t rate;
    FilterDesign band1, band2;
};

constexpr RateDesigns kDesigns[] = {
    {8000,
     {0.007089385671105,
      {{-1.226737700838, 0.4593559279837, kP},
       {-1.120475728513, 0.7368649869509, kP},
       {-1.84839984828, 0.8597407778562, kM},
       {-1.967785870295, 0.9726238428615, kM}}},
     {0.03936336318534,
      {{0.1484424290338, 0.4171009146053, kP},
       {-0.7767237898108, 0.4792843135103, kM},
       {0.7876553295726, 0.7726102185545, kP},
       {-1.35483094835, 0.8249298473952, kM}}}},
    {11025,
     {0.002286120315373,
      {{-1.443319219195, 0.5736517235638, kP},
       {-1.442159261176, 0.790446691459, kP},
       {-1.89045768639, 0.8965685395212, kM},
       {-1.977558341174, 0.9801189338013, kM}}},
     {0.01359440292241,
      {{-0.5872936339169, 0.5139787996397, kP},
       {-1.212148904376, 0.6237186919094, kP},
       {-0.1465061310523, 0.7766929392201, kM},
       {-1.615088558903, 0.8789145230561, kM}}}},
    {12000,
     {0.001684526034489,
      {{-1.489347222463, 0.6010092620494, kP},
       {-1.505610410099, 0.8039081292679, kP},
       {-1.899443716263, 0.9046268476558, kM},
       {-1.979565123543, 0.9817288013174, kM}}},
     {0.01018939667454,
      {{-0.7387675786235, 0.5415439198187, kP},
       {-1.298858202627, 0.653355803226, kP},
       {-0.3564389010609, 0.7841609797555, kM},
       {-1.66429268787, 0.8895372495813, kM}}}},
    {16000,
     {0.0005872829419726,
      {{-1.618646578566, 0.684352224632, kP},
       {-1.671028368512, 0.8456114260907, kP},
       {-1.924753837082, 0.9277087122426, kM},
       {-1.985061216796, 0.9862817740991, kM}}},
     {0.003743781336853,
      {{-1.144225650377, 0.6304165982321, kP},
       {-1.525891342362, 0.736343009586, kP},
       {-0.9330328553576, 0.8168213909713, kM},
       {-1.787967671569, 0.918325827138, kM}}}},
    {22050,
     {0.0001767280922623,
      {{-1.724252262423, 0.7602813659131, kP},
       {-1.789046738908, 0.8838466108753, kP},
       {-1.945491671528, 0.947064405401, kM},
       {-1.989390178077, 0.9900342731689, kM}}},
     {0.001181621792956,
      {{-1.443447476079, 0.7156105647416, kP},
       {-1.689563528624, 0.8051070893614, kP},
       {-1.357283647133, 0.8556444894633, kM},
       {-1.87106043277, 0.9410664821252, kM}}}},
    {24000,
     {0.0001281898009754,
      {{-1.746852368021, 0.7775440827236, kP},
       {-1.81196962492, 0.8925022900252, kP},
       {-1.949937407657, 0.9512680075996, kM},
       {-1.990297509208, 0.9908414437636, kM}}},
     {0.00086635057533,
      {{-1.502598038624, 0.7353864300565, kP},
       {-1.72168851047, 0.8200792560928, kP},
       {-1.438934880036, 0.8652833526039, kM},
       {-1.886561960159, 0.9458818778604, kM}}}},
    {48000,
     {8.877156617891e-06,
      {{-1.87401056794, 0.8821146693605, kP},
       {-1.923337114726, 0.9441714728284, kP},
       {-1.975011977293, 0.9753489233734, kM},
       {-1.995276255175, 0.9954125839291, kM}}},
     {6.395129348857e-05,
      {{-1.794988576158, 0.8577257017668, kP},
       {-1.881207664687, 0.9070353414256, kP},
       {-1.813529550273, 0.9274176408379, kM},
       {-1.957772936793, 0.9728920291683, kM}}}},
};

// One filter's running state: w1, w2 of each section, single precision, held as the
// doubles they convert to exactly (which saves a conversion per use).
struct FilterState {
    double w1[4] = {0, 0, 0, 0};
    double w2[4] = {0, 0, 0, 0};
};

inline float Step(const FilterDesign& f, FilterState& st, float x) {
    double v = x;
    for (int s = 0; s < 4; ++s) {
        const FilterSection& c = f.sections[s];
        const double w0 = static_cast<float>(v - c.a1 * st.w1[s] - c.a2 * st.w2[s]);
        const double y = static_cast<float>((c.b1 * st.w1[s] + w0) + st.w2[s]);
        st.w2[s] = st.w1[s];
        st.w1[s] = w0;
        v = y;
    }
    return static_cast<float>(v * f.gain);
}

}  // namespace

const FilterDesign* FindFilter(uint32_t rate, int band) {
    for (const auto& d : kDesigns) {
        if (d.rate == rate) return band == 1 ? &d.band1 : band == 2 ? &d.band2 : nullptr;
    }
    return nullptr;
}

void BandPass(const float* in, float* out, int n, uint32_t rate, int band) {
    const FilterDesign* f = FindFilter(rate, band);
    if (f == nullptr) return;
    FilterState st;
    for (int k = 0; k < n; ++k) out[k] = Step(*f, st, in[k]);
}

// The indexer's filtering runs both filters as a four-stage pipeline: at step t, section s
// works on sample t - s, so the eight section updates of a step are independent of each
// other and the processor overlaps their latencies. Section s of band 1 and of band 2 share
// a two-lane vector; every vector operation is the IEEE operation of each lane, so the
// results are exactly those of Step. (Wider vectors would have to hold consecutive sections,
// whose chain from one to the next would then run through every step.) Before the first
// sample the sections see zeros and keep their zero state (every value stays +0), so the
// pipeline needs no start-up case; after the last sample the first sections run on zeros
// whose results are never used.
namespace {

typedef double Double2 __attribute__((vector_size(16)));
typedef float Float2 __attribute__((vector_size(8)));

constexpr int kPipelineDepth = 3;  // steps from a sample entering to its output

inline Double2 RoundToSingle(Double2 v) { return __builtin_convertvector(__builtin_convertvector(v, Float2), Double2); }

inline void StoreOutputs(double y1, double y2, int16_t* band1, int16_t* band2, int i) {
    band1[i] = FilterOutputToSample(static_cast<float>(y1));
    band2[i] = FilterOutputToSample(static_cast<float>(y2));
}

inline float InputAt(const int16_t* in, int n, int t) { return t < n ? static_cast<float>(in[t]) : 0.0f; }

// Two lanes per section: (band 1, band 2).
void PipelinePairs(const FilterDesign& f1, const FilterDesign& f2, const int16_t* in, int16_t* band1, int16_t* band2,
                   int n) {
    Double2 a1[4], a2[4], b1[4], w1[4] = {}, w2[4] = {}, carry[3] = {};
    for (int s = 0; s < 4; ++s) {
        a1[s] = Double2{f1.sections[s].a1, f2.sections[s].a1};
        a2[s] = Double2{f1.sections[s].a2, f2.sections[s].a2};
        b1[s] = Double2{f1.sections[s].b1, f2.sections[s].b1};
    }
    const Double2 gain{f1.gain, f2.gain};
    for (int t = 0; t < n + kPipelineDepth; ++t) {
        const double x = InputAt(in, n, t);
        Double2 out{};
        // Descending, so each section reads what its predecessor produced a step earlier.
#pragma GCC unroll 4
        for (int s = 3; s >= 0; --s) {
            const Double2 v = s == 0 ? Double2{x, x} : carry[s - 1];
            const Double2 w0 = RoundToSingle(v - a1[s] * w1[s] - a2[s] * w2[s]);
            const Double2 y = RoundToSingle((b1[s] * w1[s] + w0) + w2[s]);
            w2[s] = w1[s];
            w1[s] = w0;
            if (s < 3) {
                carry[s] = y;
            } else {
                out = y * gain;
            }
        }
        if (t >= kPipelineDepth) StoreOutputs(out[0], out[1], band1, band2, t - kPipelineDepth);
    }
}

}  // namespace

void BandPassSamples(const int16_t* in, int16_t* band1, int16_t* band2, int n, uint32_t rate) {
    const FilterDesign* f1 = FindFilter(rate, 1);
    const FilterDesign* f2 = FindFilter(rate, 2);
    if (f1 == nullptr || f2 == nullptr || n < 1) return;
    PipelinePairs(*f1, *f2, in, band1, band2, n);
}

int16_t FilterOutputToSample(float v) {
    // Outside the int32 range (never reached by these stable filters) the truncation has
    // no defined value; such a sample becomes 0, as the processor's conversion would give.
    if (!(std::fabs(v) < 2147483648.0f)) return 0;
    const auto whole = static_cast<int32_t>(v);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu));
}

}  // namespace adec::indexer
