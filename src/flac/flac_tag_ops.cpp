// Tag updates of FLAC files: the new file is built whole and replaced at once. FLAC in Ogg
// goes through the page-level comment rewriter of the Xiph.org codecs, with FLAC's mapping.
#include <new>
#include <vector>

#include "flac/flac_blocks.h"
#include "flac/flac_branch.h"
#include "flac/flac_source.h"
#include "flac/flac_tag_writer.h"
#include "platform/file_reader.h"
#include "util/file_replace.h"
#include "xiph/ogg_comment_writer.h"

namespace adec::flac {
namespace {

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    platform::FileReader f;
    if (!f.Open(path)) return false;
    const int64_t size = f.Size();
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < bytes.size()) {
        const int64_t n = f.Read(bytes.data() + got, bytes.size() - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    uint8_t more;
    return f.Read(&more, 1) == 0;  // a file that grew while read is not replaced
}

}  // namespace

bool UpdateTag(const char* path, const TMetaData* meta, uint32_t fields) {
    if (path == nullptr || meta == nullptr) return false;
    if (ContainerOf(path) != Container::Native) {
        return xiph::RewriteOggComments(path, xiph::kFlacComments, meta, fields);
    }
    try {
        std::vector<uint8_t> file;
        FlacLayout layout;
        if (!ReadWholeFile(path, file) || ReadChain(file, layout) != ChainResult::Ok) return false;
        const std::vector<uint8_t> body = CommentBlockBody(layout, *meta, fields);
        if (body.empty()) return false;
        std::vector<util::InPlacePatch> patches;
        const std::vector<uint8_t> out = BuildTaggedFile(file, layout, body, patches);
        if (out.empty()) return false;
        if (out == file) return true;
        return util::ReplaceFileContents(path, out, patches);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace adec::flac
