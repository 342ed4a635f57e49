#pragma once
// What a metadata read learns beside the record (ADEC_META_... bits).
#include <cstdint>

#include "adec.h"

namespace adec::facade {

// dec.FillMetaData(meta), and the flags of what it filled.
uint32_t FillMetaDataWithFlags(CAdec& dec, TMetaData* meta);

}  // namespace adec::facade
