"""adec.dask on a local cluster of worker processes, into a real PostgreSQL store and SQLite."""
import os
import shutil

import pytest

import adec
from test_store import PG_URL, new_pg_database

distributed = pytest.importorskip("dask.distributed")
import adec.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True, dashboard_address=None,
                                  host="127.0.0.1") as cluster, distributed.Client(cluster) as c:
        yield c


@pytest.fixture
def catalogue(recordings, music, tmp_path):
    d = tmp_path / "catalogue"
    shutil.copytree(recordings / "lib", d / "real")
    for n in ("tones.ogg", "tones.mp3", "tones.m4a", "tones.aac"):
        shutil.copy(music / n, d / n)
    (d / "broken.mp3").write_text("not audio")
    return d


def answers(store, queries):
    # as sets: matches of equal score come in the order the tracks were stored, which differs
    return [sorted((m.track.path, m.score, m.offset, m.track.duration, m.track.info.title, m.track.info.quality_class)
                   for m in store.query(q)) for q in queries]


def check_equal(job_store, single_store, catalogue, recordings):
    a, b = job_store.stats(), single_store.stats()
    assert (a.tracks, a.codes, a.duration) == (b.tracks, b.codes, b.duration) and a.tracks == 6
    queries = [recordings / "clip.mp3", catalogue / "tones.ogg", catalogue / "real" / "intro.ogg"]
    assert answers(job_store, queries) == answers(single_store, queries)


@pytest.mark.parametrize("kind", ["postgresql", "sqlite"])
def test_the_job_equals_store_add_and_a_rerun_adds_nothing(client, catalogue, recordings, tmp_path, kind):
    if kind == "postgresql":
        if not PG_URL:
            pytest.skip("no PostgreSQL server (ADEC_TEST_PG_URL)")
        job_db, single_db = new_pg_database(), new_pg_database()
    else:
        job_db, single_db = os.fspath(tmp_path / "job.db"), os.fspath(tmp_path / "single.db")
    seen = []
    report = adec.dask.index_catalogue(client, [catalogue], job_db, partition_size=2,
                                       progress=lambda r: seen.append(r.files))
    assert (report.files, report.added, report.skipped, report.partitions) == (7, 6, 0, 4)
    assert [(f.path, f.kind) for f in report.failures] == [(os.fspath(catalogue / "broken.mp3"),
                                                            "UnsupportedFormatError")]
    assert seen == sorted(seen) and seen[-1] == 7 and len(seen) == 4
    with adec.Store(single_db) as single:
        single.add([catalogue])
        with adec.Store(job_db) as job:
            check_equal(job, single, catalogue, recordings)
    again = adec.dask.index_catalogue(client, [catalogue], job_db, partition_size=3)
    assert (again.added, again.replaced, again.skipped, again.failed) == (0, 0, 6, 1)
    with adec.Store(job_db) as job:
        assert job.stats().tracks == 6


def test_a_repeated_partition_doubles_nothing(client, catalogue, recordings):
    if not PG_URL:
        pytest.skip("no PostgreSQL server (ADEC_TEST_PG_URL)")
    db = new_pg_database()
    with adec.Store(db) as store:
        params = tuple(store.params())
    part = sorted(os.fspath(p) for p in catalogue.glob("tones.*"))
    # the same partition on several workers at once and again, as retries and speculation do
    futures = [client.submit(adec.dask.code_partition, part, db, "", params, 1, 2, pure=False) for _ in range(4)]
    results = client.gather(futures)
    assert sum(r.added for r in results) >= 4 and all(not r.failures for r in results)
    with adec.Store(db) as store:
        assert store.stats().tracks == 4
        single = adec.Store(os.fspath(catalogue / "single.db"))
        single.add(part)
        assert store.stats().codes == single.stats().codes
        single.close()


def test_a_password_never_travels(client, catalogue):
    with pytest.raises(ValueError):
        adec.dask.index_catalogue(client, [catalogue], "postgresql://adec:secret@127.0.0.1/codes")
