"""write_tags writes the fields given and nothing else, as mutagen reads the files back."""
import errno

import mutagen
import pytest

import adec

# mutagen's easy keys of each field for the three tag kinds written
EASY = {"title": "title", "artist": "artist", "album": "album", "genre": "genre", "year": "date",
        "track": "tracknumber"}


def easy(path):
    tags = mutagen.File(path, easy=True)
    return {k: list(tags.get(v, [])) for k, v in EASY.items()}


@pytest.mark.parametrize("name", ["tones.mp3", "tones.m4a", "tones.ogg"])
def test_only_the_given_fields_change(copy_of, name):
    path = copy_of(name)
    before = easy(path)
    adec.write_tags(path, title="Tönes, remastered", album="Ünïcode ✓")
    after = easy(path)
    assert after["title"] == ["Tönes, remastered"] and after["album"] == ["Ünïcode ✓"]
    for key in ("artist", "genre", "year", "track"):
        assert after[key] == before[key], key
    assert adec.info(path).title == "Tönes, remastered"
    # None and "" clear; the other fields stay
    adec.write_tags(path, genre="", year=None)
    cleared = easy(path)
    assert cleared["genre"] == [] and cleared["year"] == []
    assert cleared["artist"] == before["artist"] and cleared["title"] == ["Tönes, remastered"]
    info = adec.info(path)
    assert info.genre == "" and info.year is None and info.artist == "adec"


def test_tags_mutagen_wrote_are_read_and_kept(copy_of):
    path = copy_of("tones.m4a")
    f = mutagen.File(path)
    f.tags["\xa9wrt"] = ["Somebody"]
    f.tags["\xa9cmt"] = ["a comment adec does not know"]
    f.save()
    assert adec.info(path).composer == "Somebody"
    adec.write_tags(path, track=7)
    f = mutagen.File(path)
    assert f.tags["trkn"] == [(7, 12)]  # the total stays
    assert f.tags["\xa9cmt"] == ["a comment adec does not know"]
    assert f.tags["\xa9wrt"] == ["Somebody"]


@pytest.mark.parametrize("fields, error", [
    ({"title": "x" * 128}, ValueError),
    ({"genre": "g" * 64}, ValueError),
    ({"year": 40000}, ValueError),
    ({"track": -1}, ValueError),
    ({"track": "7"}, TypeError),
    ({"title": 5}, TypeError),
    ({"title": "a\0b"}, ValueError),
    ({"comment": "x"}, TypeError),
])
def test_fields_the_record_cannot_hold_are_refused_before_writing(copy_of, fields, error):
    path = copy_of("tones.mp3")
    before = path.read_bytes()
    with pytest.raises(error):
        adec.write_tags(path, **fields)
    assert path.read_bytes() == before


def test_a_failed_write_raises_and_leaves_the_file(copy_of, tmp_path):
    path = copy_of("tones.ogg")
    before = path.read_bytes()
    # a second hard link keeps the library from replacing the file, and a longer Vorbis comment
    # header cannot be written in place
    (tmp_path / "link.ogg").hardlink_to(path)
    with pytest.raises(adec.TagWriteError) as caught:
        adec.write_tags(path, title="a much longer title than the file had before, " * 2)
    assert isinstance(caught.value, OSError) and caught.value.path == str(path)
    assert caught.value.code == 2 and caught.value.errno == errno.EMLINK  # the system's reason
    assert path.read_bytes() == before
