/*
 * Runs a one-channel decode through the path's branch, with an adapter that passes each PCM piece
 * to the caller's function.
 */
#include "facade/mono_stream.h"

#include "facade/branch_table.h"
#include "util/data_block.h"

namespace adec::facade {

namespace {

class Forward final : public util::PcmConsumer {
public:
    explicit Forward(const std::function<bool(const uint8_t*, size_t)>& take) : take_(take) {}
    bool Take(const uint8_t* pcm, size_t bytes) override { return take_(pcm, bytes); }

private:
    // Held by reference, so the function must outlive this object; here it lasts until the decode
    // has returned.
    const std::function<bool(const uint8_t*, size_t)>& take_;
};

}  // namespace

bool DecodeMonoStream(const char* path, const std::function<bool(const uint8_t* pcm, size_t bytes)>& take) {
    if (path == nullptr) return false;
    Forward forward(take);
    branch::DecodeRequest request;
    request.mono = true;
    request.consumer = &forward;
    const branch::DecodeResult r = BranchFor(path).branch->Decode(path, request);
    util::ReleaseDataBlock(r.block);
    // A decode that ends kOk without a single PCM byte still counts as failed.
    return r.status == branch::DecodeStatus::kOk && r.pcmBytes > 0;
}

}  // namespace adec::facade
