"""The code store from Python, on SQLite and on the PostgreSQL server the test run starts."""
import os
import pathlib
import shutil
import subprocess
import threading
import uuid

import pytest

import adec

PG_URL = os.environ.get("ADEC_TEST_PG_URL")


def new_pg_database() -> str:
    name = "py_" + uuid.uuid4().hex[:12]
    subprocess.run(["psql", "-q", PG_URL, "-c", f"CREATE DATABASE {name}"], check=True, capture_output=True)
    return PG_URL.replace("/postgres?", f"/{name}?", 1)


@pytest.fixture(params=["sqlite", "postgresql"])
def location(request, tmp_path):
    """A fresh store location of each backend."""
    if request.param == "sqlite":
        return os.fspath(tmp_path / "codes.db")
    if not PG_URL:
        pytest.skip("no PostgreSQL server (ADEC_TEST_PG_URL)")
    return new_pg_database()


def test_store_round_trip(location, recordings, tmp_path, monkeypatch):
    lib = tmp_path / "lib"
    shutil.copytree(recordings / "lib", lib)
    (lib / "broken.m4a").write_bytes(b"\x00garbage" * 500)
    with adec.Store(location) as store:
        results = store.add([lib], jobs=4)
        assert [(pathlib.Path(r.path).name, r.outcome) for r in results] == [
            ("broken.m4a", None), ("intro.ogg", "added"), ("main.ogg", "added")]
        assert isinstance(results[0].error, adec.UnsupportedFormatError)
        stats = store.stats()
        assert stats.tracks == 2 and stats.codes > 0 and 119 < stats.duration <= 120
        # a clip of main.ogg from its 20th second, as MP3
        matches = store.query(recordings / "clip.mp3")
        assert matches and matches[0].track.path == os.fspath(lib / "main.ogg")
        assert abs(matches[0].offset - 20.0) <= 0.2
        assert matches[0].track.info.codec is adec.Codec.VORBIS
        assert all(m.track.path != os.fspath(lib / "intro.ogg") for m in matches[:1])
        with pytest.raises(adec.store.NoCodesError):
            store.query(recordings / "short.ogg")  # too short to give a code
        os.mkfifo(tmp_path / "pipe.mp3")
        with pytest.raises(adec.OpenError):
            store.query(tmp_path / "pipe.mp3")  # refused, never waited on
        # a rerun skips what is unchanged, under a relative path too (stored absolute, as the
        # adec program stores it); a changed file is coded again
        assert {r.outcome for r in store.add(lib) if r.ok} == {"skipped"}
        monkeypatch.chdir(lib)
        assert [r.outcome for r in store.add("./../lib/main.ogg")] == ["skipped"]
        os.utime(lib / "intro.ogg", ns=(1, 1))
        assert [r.outcome for r in store.add(lib / "intro.ogg")] == ["replaced"]
        # a copy under another name is a duplicate of the original
        shutil.copy(lib / "main.ogg", lib / "copy.ogg")
        store.add(lib / "copy.ogg")
        groups = store.duplicates()
        assert len(groups) == 1 and groups[0].kind == "duplicate"
        assert sorted(pathlib.Path(m.track.path).name for m in groups[0].members) == ["copy.ogg", "main.ogg"]
        assert sum(m.keeper for m in groups[0].members) == 1
        assert store.remove([lib / "copy.ogg", lib / "never-added.ogg"]) == 1
        assert store.stats().tracks == 2 and store.duplicates() == []
    with pytest.raises(ValueError):
        store.stats()  # closed


def test_threads_and_the_store_librarys_own_coding_store_the_same(location, recordings, tmp_path):
    """add() codes on threads and writes precomputed codes; add_file() lets the store library
    code the file itself: the stores must answer alike."""
    files = sorted((recordings / "lib").iterdir())
    other = os.fspath(tmp_path / "other.db")
    with adec.Store(location) as a, adec.Store(other) as b:
        a.add(files, jobs=8)
        for f in files:
            assert b.add_file(f) == "added"
        sa, sb = a.stats(), b.stats()
        assert (sa.tracks, sa.codes, sa.duration) == (sb.tracks, sb.codes, sb.duration)
        for q in [recordings / "clip.mp3", *files]:
            ma = [(m.track.path, m.score, m.agreeing, m.offset, m.track.duration) for m in a.query(q)]
            mb = [(m.track.path, m.score, m.agreeing, m.offset, m.track.duration) for m in b.query(q)]
            assert ma == mb
        ta, tb = a.query(files[0])[0].track, b.query(files[0])[0].track
        assert (ta.info, ta.size, ta.mtime_ns) == (tb.info, tb.size, tb.mtime_ns)


def test_threads_sharing_a_store_keep_their_transactions_apart(location, recordings):
    files = sorted((recordings / "lib").iterdir())
    with adec.Store(location) as store:
        codes = [adec.track_codes(f) for f in files]

        errors = []

        def writer(k):
            try:
                for _ in range(3):
                    with store.transaction():
                        for c in codes[k % 2:] + codes[:k % 2]:
                            store.add_codes(c)
            except Exception as e:  # noqa: BLE001 (reported below)
                errors.append(e)

        threads = [threading.Thread(target=writer, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert errors == [] and store.stats().tracks == 2
        with pytest.raises(RuntimeError):
            with store.transaction():
                store.add_codes(codes[0])
                raise RuntimeError("rolled back")
        assert store.stats().tracks == 2


def test_what_is_not_a_store_is_refused_and_left_alone(tmp_path):
    foreign = tmp_path / "notes.db"
    foreign.write_text("not a database, and it stays so\n" * 100)
    before = foreign.read_bytes()
    with pytest.raises(adec.store.NotAStoreError) as caught:
        adec.Store(foreign)
    assert isinstance(caught.value, adec.Error) and caught.value.code is not None
    assert foreign.read_bytes() == before
    with pytest.raises(adec.StoreError):
        adec.Store(tmp_path / "missing" / "codes.db", create=False)
    for url in ("postgresql://someone:secret@localhost/codes", "postgres:///codes?password=secret"):
        with pytest.raises(ValueError) as refused:
            adec.Store(url)
        assert "secret" not in str(refused.value)
