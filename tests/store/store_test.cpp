// The store's behaviour on every backend: matching real recordings in other encodings and
// clips, no match for music not stored, re-adds, replacement, removal, duplicates, paths of
// any bytes, transactions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "support/test_support.h"

namespace {

using namespace adec_store_test;

// The test parameter is the backend's name, so each test below runs once for every backend.
class Store : public ::testing::TestWithParam<std::string> {
protected:
    // Gives each test its own empty location, so no test sees the tracks of another.
    std::string Fresh(const std::string& tag) { return FreshStore(GetParam(), tag); }
};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST_P(Store, FindsTranscodesAndClipsAtTheirOffsetAndNothingForMusicNotStored) {
    const Music& m = Recordings();
    StorePtr s = OpenStore(Fresh("match"));
    ASSERT_NE(s, nullptr);
    // Only a and b are stored; c stays out, so that it and its clip can serve as queries without a
    // match.
    for (const std::string& f : {m.a, m.b}) {
        int outcome = 0;
        ASSERT_EQ(adec_store_add_file(s.get(), nullptr, f.c_str(), &outcome), ADEC_STORE_OK) << adec_store_errmsg(s.get());
        EXPECT_EQ(outcome, ADEC_STORE_ADDED);
    }
    struct Case {
        std::string query, expect;  // expect: the stored file, "" for no match
        int32_t offsetMs;
    };
    // The offset is where the query's start lies in the stored piece: the clip cut from 47.3 s
    // expects 47300, and full transcodes expect 0.
    const Case cases[] = {
        {m.aMp3, m.a, 0},          {m.aM4a, m.a, 0},          {m.a8k, m.a, 0},
        {m.aClip20, m.a, 47300},   {m.bClip30, m.b, 201700},  {m.aNoisy30, m.a, 120400},
        {m.bPart60, m.b, 100000},  {m.c, "", 0},              {m.cClip20, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.query));
        std::vector<Found> found;
        ASSERT_EQ(QueryFile(s.get(), c.query, found), ADEC_STORE_OK) << adec_store_errmsg(s.get());
        // An expected miss must succeed with an empty list, and the checks on the first match are
        // then skipped.
        if (c.expect.empty()) {
            EXPECT_TRUE(found.empty()) << found[0].path << " score " << found[0].score;
            continue;
        }
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].path, c.expect);
        // 200 ms is two positions at the 100 ms per frame that AddCodes() uses.
        EXPECT_NEAR(found[0].offsetMs, c.offsetMs, 200);
        // The score may not exceed the number of agreeing codes.
        EXPECT_GE(found[0].agreeing, found[0].score);
        // Matches must come best first; equal scores are allowed.
        for (size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i].score, found[i - 1].score);
        // The same lists handed in by a caller match the same way.
        std::vector<Found> again;
        // Here the codes come from ProcessFileCodes through CodesOf(), while QueryFile() left the
        // extraction to the store. Both ways must give the same best match and score.
        ASSERT_EQ(QueryCodes(s.get(), CodesOf(c.query), again), ADEC_STORE_OK);
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again[0].path, found[0].path);
        EXPECT_EQ(again[0].score, found[0].score);
    }

    // A query without codes is an error, never an empty list.
    std::vector<Found> none;
    // The 12 s clip is readable but too short to give a code, which must be told apart from the
    // missing file on the next line.
    EXPECT_EQ(QueryFile(s.get(), m.aShort, none), ADEC_STORE_NO_CODES);
    EXPECT_EQ(QueryFile(s.get(), m.a + ".missing", none), ADEC_STORE_AUDIO);
    Codes empty;
    EXPECT_EQ(QueryCodes(s.get(), empty, none), ADEC_STORE_NO_CODES);
    Codes odd;
    // Three numbers make one pair and a lone 7, so the list is malformed and not merely empty.
    odd.envelope = {5, 1, 7};
    EXPECT_EQ(QueryCodes(s.get(), odd, none), ADEC_STORE_ARGUMENT);
    // A well-formed pair, but its code 1048576 lies outside the range the store accepts.
    odd.envelope = {1 << 20, 1};
    EXPECT_EQ(QueryCodes(s.get(), odd, none), ADEC_STORE_ARGUMENT);
}

TEST_P(Store, SkipsUnchangedFilesReplacesChangedOnesAndRemoves) {
    const Music& m = Recordings();
    adec_test::TempDir dir;
    const std::string file = dir.File("piece.ogg");
    // Works on a copy, because the test later puts other music under this same path.
    ASSERT_EQ(adec_test::Run("cp " + adec_test::Quote(m.bPart60) + " " + adec_test::Quote(file)), 0);
    StorePtr s = OpenStore(Fresh("life"));
    ASSERT_NE(s, nullptr);
    int outcome = 0;
    ASSERT_EQ(adec_store_add_file(s.get(), nullptr, file.c_str(), &outcome), ADEC_STORE_OK);
    EXPECT_EQ(outcome, ADEC_STORE_ADDED);
    adec_store_stats before{};
    ASSERT_EQ(adec_store_get_stats(s.get(), &before), ADEC_STORE_OK);
    EXPECT_EQ(before.tracks, 1);
    // The store counts envelope codes, half the entries of the pair list; the feature list does
    // not enter the figure.
    EXPECT_EQ(before.codes, static_cast<int64_t>(CodesOf(m.bPart60).envelope.size() / 2));
    EXPECT_NEAR(before.duration_ms, 60000, 200);
    ASSERT_EQ(adec_store_add_file(s.get(), nullptr, file.c_str(), &outcome), ADEC_STORE_OK);
    // Nothing about the file changed between the two adds, so the second must not store it again.
    EXPECT_EQ(outcome, ADEC_STORE_SKIPPED);

    // Other music under the same path (another size and mtime): its codes replace the old ones.
    ASSERT_EQ(adec_test::Run("cp " + adec_test::Quote(m.aNoisy30) + " " + adec_test::Quote(file)), 0);
    // Sets a time far from that of the first copy, so the change shows even if both copies were
    // made within one tick of the file system's clock.
    ASSERT_EQ(adec_test::Run("touch -d '2001-01-01' " + adec_test::Quote(file)), 0);
    ASSERT_EQ(adec_store_add_file(s.get(), nullptr, file.c_str(), &outcome), ADEC_STORE_OK);
    EXPECT_EQ(outcome, ADEC_STORE_REPLACED);
    adec_store_stats after{};
    ASSERT_EQ(adec_store_get_stats(s.get(), &after), ADEC_STORE_OK);
    // Still one track: the new codes take the place of the old and are not added beside them.
    EXPECT_EQ(after.tracks, 1);
    EXPECT_EQ(after.codes, static_cast<int64_t>(CodesOf(m.aNoisy30).envelope.size() / 2));
    std::vector<Found> found;
    // The file now holds a clip of a, so the excerpt of b that was there before must find nothing.
    ASSERT_EQ(QueryFile(s.get(), m.bPart60, found), ADEC_STORE_OK);
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(QueryFile(s.get(), m.aNoisy30, found), ADEC_STORE_OK);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, file);

    int removed = 0;
    ASSERT_EQ(adec_store_remove(s.get(), nullptr, file.data(), file.size(), &removed), ADEC_STORE_OK);
    EXPECT_EQ(removed, 1);
    // Removing an absent track succeeds and reports 0, so callers need not check first.
    ASSERT_EQ(adec_store_remove(s.get(), nullptr, file.data(), file.size(), &removed), ADEC_STORE_OK);
    EXPECT_EQ(removed, 0);
    ASSERT_EQ(QueryFile(s.get(), m.aNoisy30, found), ADEC_STORE_OK);
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(adec_store_get_stats(s.get(), &after), ADEC_STORE_OK);
    // Both totals return to 0, so the removal took the codes out along with the track.
    EXPECT_EQ(after.tracks, 0);
    EXPECT_EQ(after.codes, 0);
    // Unreadable audio is reported and leaves the store as it was.
    EXPECT_EQ(adec_store_add_file(s.get(), nullptr, dir.File("none.ogg").c_str(), &outcome), ADEC_STORE_AUDIO);
    adec_test::WriteText(dir.File("junk.mp3"), std::string(100000, 'x'));
    // Asks only for some error, since which code junk data gives is left open here.
    EXPECT_NE(adec_store_add_file(s.get(), nullptr, dir.File("junk.mp3").c_str(), &outcome), ADEC_STORE_OK);
    EXPECT_NE(std::string(adec_store_errmsg(s.get())), "");
}

TEST_P(Store, PathsOfAnyBytesAndSourcesRoundTrip) {
    StorePtr s = OpenStore(Fresh("paths"));
    ASSERT_NE(s, nullptr);
    // All paths get the same codes, so one query has to bring every one of them back.
    const Codes piece = Slice(1);
    // The names carry quotes, a line break, bytes that are not UTF-8, SQL text, a URI form and
    // format signs. Each would come back changed, or be missing, if it were pasted into SQL or
    // used as text.
    const std::string paths[] = {
        "/music/it's \"quoted\".mp3",
        "/music/line\nbreak.ogg",
        std::string("/music/caf\xE9 \xFF\xFE.ogg"),  // not UTF-8
        "/music/'); DROP TABLE tracks; --.ogg",
        "file:/music/uri.ogg?mode=ro",
        "/music/back\\slash %s %n.m4a",
    };
    for (const std::string& p : paths) ASSERT_EQ(AddCodes(s.get(), p, piece), ADEC_STORE_OK) << adec_store_errmsg(s.get());
    // The same path from two machines: two tracks.
    ASSERT_EQ(AddCodes(s.get(), paths[0], piece, "laptop"), ADEC_STORE_OK);
    std::vector<Found> found;
    ASSERT_EQ(QueryCodes(s.get(), piece, found), ADEC_STORE_OK);
    std::vector<std::string> got, want(std::begin(paths), std::end(paths));
    // Joined as source|path, so the laptop's track and the one with the same path and no source
    // remain two different entries.
    for (const Found& f : found) got.push_back(f.source + "|" + f.path);
    for (std::string& w : want) w = "|" + w;
    want.push_back("laptop|" + paths[0]);
    // All seven hold the same codes, so their order among the matches means nothing; both lists
    // are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    for (const Found& f : found) EXPECT_NEAR(f.offsetMs, 0, 50);

    int current = 0;
    // 1000 and 1 are what AddCodes() stored. Changing only the last value to 2, as in the next
    // call, makes the track out of date.
    ASSERT_EQ(adec_store_is_current(s.get(), "laptop", paths[0].data(), paths[0].size(), 1000, 1, &current), ADEC_STORE_OK);
    EXPECT_EQ(current, 1);
    ASSERT_EQ(adec_store_is_current(s.get(), "laptop", paths[0].data(), paths[0].size(), 1000, 2, &current), ADEC_STORE_OK);
    EXPECT_EQ(current, 0);
    for (const std::string& p : paths) {
        int removed = 0;
        // The null source removes the tracks that AddCodes() stored with an empty one, so null and
        // empty name the same source here.
        ASSERT_EQ(adec_store_remove(s.get(), nullptr, p.data(), p.size(), &removed), ADEC_STORE_OK);
        EXPECT_EQ(removed, 1) << p;
    }
    ASSERT_EQ(QueryCodes(s.get(), piece, found), ADEC_STORE_OK);
    // The removals were limited to their source, so the laptop's track under the first path
    // survives.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].source, "laptop");
}

// Many transactions (the index's runs merge), removals among them and a batch: every track is
// found by its own codes at offset 0 with all of them agreeing, removed ones never.
TEST_P(Store, EveryTrackStaysFindableThroughMergesAndRemovals) {
    StorePtr s = OpenStore(Fresh("runs"));
    ASSERT_NE(s, nullptr);
    constexpr int kTracks = 15;
    std::vector<Codes> slices;
    for (int i = 0; i < kTracks; ++i) slices.push_back(Slice(i));
    auto path = [](int i) { return "/t/" + std::to_string(i) + ".ogg"; };
    // Outside begin and commit each add is a transaction of its own, so this makes ten.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(AddCodes(s.get(), path(i), slices[i]), ADEC_STORE_OK);
    // path(i) is built twice, and both temporaries live until the call returns. The count of
    // removed tracks may be left out by passing null.
    for (int i : {2, 7}) ASSERT_EQ(adec_store_remove(s.get(), nullptr, path(i).data(), path(i).size(), nullptr), ADEC_STORE_OK);
    ASSERT_EQ(adec_store_begin(s.get()), ADEC_STORE_OK);
    for (int i = 10; i < kTracks; ++i) ASSERT_EQ(AddCodes(s.get(), path(i), slices[i]), ADEC_STORE_OK);
    // From here on path(3) and path(12) hold the same codes, which the checks for i = 3 and i = 12
    // rely on.
    ASSERT_EQ(AddCodes(s.get(), path(3), slices[12]), ADEC_STORE_OK);  // replaced inside the batch
    ASSERT_EQ(adec_store_commit(s.get()), ADEC_STORE_OK);
    // A rolled-back batch leaves nothing.
    ASSERT_EQ(adec_store_begin(s.get()), ADEC_STORE_OK);
    // Uses slice 2, whose own track was removed, so a leftover of the rollback would show when
    // slice 2 is queried.
    ASSERT_EQ(AddCodes(s.get(), "/t/rolled-back.ogg", slices[2]), ADEC_STORE_OK);
    ASSERT_EQ(adec_store_rollback(s.get()), ADEC_STORE_OK);

    for (int i = 0; i < kTracks; ++i) {
        SCOPED_TRACE(i);
        std::vector<Found> found;
        ASSERT_EQ(QueryCodes(s.get(), slices[i], found), ADEC_STORE_OK);
        std::vector<std::string> paths;
        for (const Found& f : found) paths.push_back(f.path);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "/t/rolled-back.ogg"), 0);
        // (the pieces repeat themselves, so a slice may also meet another slice of its piece)
        for (const std::string& gone : {path(2), path(7)}) EXPECT_EQ(std::count(paths.begin(), paths.end(), gone), 0);
        // The number of codes in the slice, and so the score of a full match.
        const int32_t all = static_cast<int32_t>(slices[i].envelope.size() / 2);
        auto own = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.path == path(i); });
        // Slices 2 and 7 are still queried, so that the checks above can show their removed tracks
        // do not come back, but they have no own match to examine.
        if (i == 2 || i == 7) continue;
        if (i == 3) {  // replaced by other codes: its own are gone
            // The replaced track may still turn up with a partial score, because the music repeats
            // itself; below half its codes counts as gone.
            EXPECT_TRUE(own == found.end() || own->score < all / 2);
            continue;
        }
        ASSERT_NE(own, found.end());
        EXPECT_NEAR(own->offsetMs, 0, 50);
        EXPECT_GE(own->score, all * 9 / 10);
        // The own track need not stand first, as another may tie with it, but none may score
        // higher.
        EXPECT_EQ(found[0].score, own->score);
        if (i == 12) {
            // path(3) now holds slice 12 and must be listed exactly once for it.
            EXPECT_EQ(std::count(paths.begin(), paths.end(), path(3)), 1);
        }
    }
    adec_store_stats st{};
    ASSERT_EQ(adec_store_get_stats(s.get(), &st), ADEC_STORE_OK);
    // 15 paths less the 2 removed give 13; the replacement of path(3) does not change the count.
    EXPECT_EQ(st.tracks, kTracks - 2);
    int64_t codes = 0;
    // Slices 2 and 7 left with their tracks and slice 3 was replaced. Slice 12 is then added a
    // second time below, since two tracks hold it.
    for (int i = 0; i < kTracks; ++i)
        if (i != 2 && i != 7 && i != 3) codes += static_cast<int64_t>(slices[i].envelope.size() / 2);
    codes += static_cast<int64_t>(slices[12].envelope.size() / 2);
    EXPECT_EQ(st.codes, codes);
}

TEST_P(Store, GroupsDuplicatesAndReportsAnExcerptAsAPartialOverlap) {
    const Music& m = Recordings();
    StorePtr s = OpenStore(Fresh("dups"));
    ASSERT_NE(s, nullptr);
    // Three encodings of a should form a duplicate group, and b with its excerpt a partial one. c
    // has no partner.
    for (const std::string& f : {m.a, m.aMp3, m.aM4a, m.b, m.bPart60, m.c})
        ASSERT_EQ(adec_store_add_file(s.get(), nullptr, f.c_str(), nullptr), ADEC_STORE_OK) << f;
    adec_store_dups* d = nullptr;
    ASSERT_EQ(adec_store_find_dups(s.get(), &d), ADEC_STORE_OK) << adec_store_errmsg(s.get());
    std::vector<std::string> kinds;
    for (size_t g = 0; g < d->count; ++g) {
        const adec_store_dup_group& group = d->groups[g];
        std::vector<std::string> names;
        std::string keeper;
        for (size_t i = 0; i < group.count; ++i) {
            const adec_store_dup_member& mem = group.members[i];
            names.push_back(Name(std::string(mem.track.path, mem.track.path_len)));
            // Names are appended, so two keepers in a group would give a joined string and fail
            // the comparison with "a.mp3".
            if (mem.keeper) keeper += names.back();
            if (names.back() == "b-part60.ogg") {
                // The excerpt was cut from b at 100 s, and its offset is reported against the
                // group's longer recording.
                EXPECT_NEAR(mem.offset_ms, 100000, 200);
            }
            if (group.kind == ADEC_STORE_DUPLICATE) {
                // 800 permille: members of a duplicate group must share at least 80 percent, and
                // they must start together.
                EXPECT_GE(mem.coverage_permille, 800);
                EXPECT_NEAR(mem.offset_ms, 0, 200);
            }
        }
        // The order of the members is not part of what is tested, so the names are sorted first.
        std::sort(names.begin(), names.end());
        if (group.kind == ADEC_STORE_DUPLICATE) {
            EXPECT_EQ(names, (std::vector<std::string>{"a.m4a", "a.mp3", "a.ogg"}));
            // all three of quality class 2: the highest bit rate keeps
            EXPECT_EQ(keeper, "a.mp3");
            kinds.push_back("duplicate");
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"b-part60.ogg", "b.ogg"}));
            // For a partial overlap only the presence of a keeper is required, not which of the
            // two it is.
            EXPECT_EQ(keeper.size() > 0, true);
            kinds.push_back("partial");
        }
    }
    std::sort(kinds.begin(), kinds.end());
    // Exactly one group of each kind, which also shows that c ended up in no group of its own.
    EXPECT_EQ(kinds, (std::vector<std::string>{"duplicate", "partial"}));
    // The group references point into d, so it is freed only after the last of them has been used.
    adec_store_free_dups(d);
}

// The backend's name becomes the suffix of each test name, so it must be unique and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::ValuesIn(Backends()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
