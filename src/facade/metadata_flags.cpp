/*
 * Turns the MP3 branch's estimate flag into a bit, discarding any value from before the read.
 */
#include "facade/metadata_flags.h"

#include "mp3/mp3_branch.h"

namespace adec::facade {

uint32_t FillMetaDataWithFlags(CAdec& dec, TMetaData* meta) {
    mp3::TakeDurationEstimated();
    dec.FillMetaData(meta);
    return mp3::TakeDurationEstimated() ? uint32_t{ADEC_META_DURATION_ESTIMATED} : 0u;
}

}  // namespace adec::facade
