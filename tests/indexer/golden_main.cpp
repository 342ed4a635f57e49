// Prints the indexer's results on the synthetic music of the golden test, for builds that
// have no test framework (e.g. a 32-bit build): its output must equal
// tests/data/indexer_synthetic.json.
#include <cstdio>

#include "indexer/indexator.h"
#include "indexer/synthetic_music.h"

int main() {
    const auto pcm = adec::indexer::SyntheticPcm(44100, 48);
    const TPcmFormat format{1, 1, 44100, 88200, 2, 16, 0};
    adec::indexer::TVesk_Indexator idx;
    const int rc = idx.Process(pcm.data(), static_cast<int>(pcm.size()), &format);
    if (rc != 0) {
        std::fprintf(stderr, "Process returned %d\n", rc);
        return 1;
    }
    std::fputs(adec::indexer::Describe(idx).c_str(), stdout);
    return 0;
}
