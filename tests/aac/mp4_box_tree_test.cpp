// The bound on MP4 box trees: nesting depth and box count, at the bound and one past it, and
// a real file with a deep chain of boxes refused by every path that would hand it to TagLib.
#include <gtest/gtest.h>

#include <cstring>

#include "aac/aac_branch.h"
#include "aac/mp4_box_tree.h"
#include "aac/mp4_tags.h"
#include "aac_fixtures.h"
#include "support/test_support.h"

namespace {

using adec::aac::kMaxMp4BoxCount;
using adec::aac::kMaxMp4BoxDepth;
using adec::aac::Mp4BoxTreeWithinLimits;

void PutBox(std::vector<uint8_t>& out, size_t at, uint32_t size, const char* type) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    std::memcpy(out.data() + at + 4, type, 4);
}

const std::vector<uint8_t> kFtyp = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0};

// `levels` boxes of `type`, each the only child of the one before; `fields` bytes (a full
// box's version and flags, stsd's entry count) stand between each header and its child.
std::vector<uint8_t> Chain(const char* type, size_t levels, size_t fields) {
    const size_t step = 8 + fields;
    std::vector<uint8_t> out(step * levels, 0);
    for (size_t i = 0; i < levels; ++i) PutBox(out, i * step, static_cast<uint32_t>(step * (levels - i)), type);
    return out;
}

// ftyp, then a moov holding a chain, so the deepest box lies at `depth`.
std::vector<uint8_t> NestedFile(const char* type, int depth, size_t fields) {
    std::vector<uint8_t> file = kFtyp;
    const std::vector<uint8_t> chain = Chain(type, static_cast<size_t>(depth - 1), fields);
    std::vector<uint8_t> moov(8);
    PutBox(moov, 0, static_cast<uint32_t>(8 + chain.size()), "moov");
    file.insert(file.end(), moov.begin(), moov.end());
    file.insert(file.end(), chain.begin(), chain.end());
    return file;
}

bool WithinLimits(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = aac_test::Scratch(name);
    adec_test::WriteFile(path, bytes);
    return Mp4BoxTreeWithinLimits(path.c_str());
}

TEST(Mp4BoxTree, NestingIsBoundedForEveryKindOfContainer) {
    struct Case {
        const char* type;
        size_t fields;
    };
    for (const Case& c : {Case{"udta", 0}, Case{"trak", 0}, Case{"meta", 4}, Case{"stsd", 8}}) {
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(WithinLimits(NestedFile(c.type, kMaxMp4BoxDepth, c.fields), "at_depth.m4a"));
        EXPECT_FALSE(WithinLimits(NestedFile(c.type, kMaxMp4BoxDepth + 1, c.fields), "past_depth.m4a"));
    }
    // boxes that are no containers are not descended into, however they nest
    EXPECT_TRUE(WithinLimits(NestedFile("free", 100000, 0), "leaves.m4a"));
}

TEST(Mp4BoxTree, BoxCountIsBounded) {
    for (const uint32_t boxes : {kMaxMp4BoxCount, kMaxMp4BoxCount + 1}) {
        std::vector<uint8_t> file = kFtyp;
        std::vector<uint8_t> free(8 * size_t{boxes - 1}, 0);
        for (size_t at = 0; at < free.size(); at += 8) PutBox(free, at, 8, "free");
        file.insert(file.end(), free.begin(), free.end());
        EXPECT_EQ(WithinLimits(file, "many.m4a"), boxes == kMaxMp4BoxCount) << boxes;
    }
}

// A real file with a chain of 100000 udta boxes after its moov: TagLib would recurse once
// per level. Reading gives no record and the tag update fails with the file unchanged.
TEST(Mp4BoxTree, DeepFileIsRefusedBeforeTagLibSeesIt) {
    std::vector<uint8_t> file = adec_test::ReadFile(aac_test::Fixture("stereo48.m4a"));
    const std::vector<uint8_t> chain = Chain("udta", 100000, 0);
    file.insert(file.end(), chain.begin(), chain.end());
    const std::string path = aac_test::Scratch("deep_tail.m4a");
    adec_test::WriteFile(path, file);

    TMetaData meta{};
    adec::aac::FillMetaData(path.c_str(), &meta);
    EXPECT_EQ(meta.Duration, 0);
    EXPECT_STREQ(meta.Title, "");
    std::strcpy(meta.Title, "new");
    EXPECT_FALSE(adec::aac::UpdateTag(path.c_str(), &meta, ADEC_FIELD_ALL));
    EXPECT_EQ(adec_test::ReadFile(path), file);
}

}  // namespace

namespace {

std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(8);
    PutBox(out, 0, static_cast<uint32_t>(8 + body.size()), type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Items under a meta box with version and flags, and under one without them (older writers),
// are read alike: the walk that guards TagLib starts meta's children where TagLib does.
TEST(Mp4BoxTree, MetaWithOrWithoutVersionIsRead) {
    const std::vector<uint8_t> text = {'O', 'l', 'd', ' ', 'm', 'e', 't', 'a'};
    const auto data = Box("data", Concat({{0, 0, 0, 1, 0, 0, 0, 0}, text}));
    const auto ilst = Box("ilst", Box("\251nam", data));
    const auto hdlr = Box("hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 0,
                                   0, 0});
    for (const bool full : {true, false}) {
        const auto meta = Box("meta", Concat({full ? std::vector<uint8_t>{0, 0, 0, 0} : std::vector<uint8_t>{}, hdlr, ilst}));
        const auto file = Concat({kFtyp, Box("moov", Box("udta", meta))});
        const std::string path = aac_test::Scratch(full ? "meta_full.m4a" : "meta_plain.m4a");
        adec_test::WriteFile(path, file);
        adec::aac::TMp4Items items;
        ASSERT_TRUE(adec::aac::ReadMp4Items(path.c_str(), items)) << full;
        EXPECT_EQ(items.title, "Old meta") << full;
    }
}

}  // namespace
