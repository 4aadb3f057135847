#!/usr/bin/env python3
"""Writes index.ind for the sample dictionary from its article files.

Every <dl> element of an article file is one article. Its words are taken apart the way the
search's highlighter reads article text, folded the way a search pattern is folded (Esperanto
letters in x-notation, lower case, yo as ye), and filed under the kind of text they stand in:

  1  headwords, inside <dt>
  2  Russian translations, plain text outside the tracked markups
  3  examples, inside <i>
  4  notes, inside <small>

A reference is the kind digit, the article file's name without ".html", and the byte offset of
the article's "<dl" in the file as stored (CR LF counts two bytes). Lines are sorted by headword
in plain byte order, the order the index lookup bisects by.

Usage: make_sample_index.py [--check] [DIR]   (DIR defaults to data/sample beside this tool)
With --check nothing is written; the exit status is 1 when DIR/index.ind is not what this tool
would write.
"""

import os
import re
import sys

# Pages of the sample set that are not article files, although their names are letters only.
NON_ARTICLE_PAGES = {"Tavo", "index", "serco"}

ARTICLE_NAME = re.compile(r"^[A-Za-z]+\.html$")
ARTICLE_START = re.compile(rb"<dl[ >]")
ARTICLE_END = b"</dl>"

TAG_I, TAG_DT, TAG_SMALL = 1, 2, 4
TRACKED_TAGS = {
    b"<i>": (TAG_I, True), b"</i>": (TAG_I, False),
    b"<dt>": (TAG_DT, True), b"</dt>": (TAG_DT, False),
    b"<small>": (TAG_SMALL, True), b"</small>": (TAG_SMALL, False),
}
# A carriage return is listed too: the search reads article files as text and never sees it.
WORD_TERMINATORS = b" \n\r.,;:=!?"

X_NOTATION = [
    (b"&#264;", b"Cx"), (b"&#265;", b"cx"), (b"&#284;", b"Gx"), (b"&#285;", b"gx"),
    (b"&#292;", b"Hx"), (b"&#293;", b"hx"), (b"&#308;", b"Jx"), (b"&#309;", b"jx"),
    (b"&#348;", b"Sx"), (b"&#349;", b"sx"), (b"&#364;", b"Ux"), (b"&#365;", b"ux"),
]
NOISE = [
    b"&#8211;", b"&#183;", b"&#769;", b"*", b"-", b"=", b"&mdash;", b"&ndash;",
    b"&laquo;", b"&raquo;", b"&gt;", b"&lt;", b'"', b"'", b"/",
]

UPPER = bytes(range(0x41, 0x5B)) + bytes(range(0xC0, 0xC6)) + b"\xa8" + bytes(range(0xC6, 0xE0))
LOWER = bytes(range(0x61, 0x7B)) + bytes(range(0xE0, 0xE6)) + b"\xb8" + bytes(range(0xE6, 0x100))
FOLD = bytes.maketrans(UPPER, LOWER)


def is_cyrillic(byte):
    return byte >= 0xC0 or byte in (0xA8, 0xB8)


def fold(word):
    return word.translate(FOLD).replace(b"\xb8", b"\xe5")


def clean(word):
    """The bare word: x-notation, markup remnants and punctuation gone, stray parentheses dropped."""
    for ref, x in X_NOTATION:
        word = word.replace(ref, x)
    for noise in NOISE:
        word = word.replace(noise, b"")
    opens, closes = b"(" in word, b")" in word
    if opens and not closes:
        word = word.replace(b"(", b"", 1)
    elif closes and not opens:
        word = word.replace(b")", b"", 1)
    elif word.startswith(b"(") and word.endswith(b")"):
        word = word[1:-1]
    return fold(word)


def variants(word):
    """The word with its optional parts, and without them; just the word when it has none."""
    with_parts = re.sub(rb"\(([^)]*)\)?", rb"\1", word)
    without_parts = re.sub(rb"\([^)]*\)?", b"", word)
    return {with_parts, without_parts}


def article_words(text):
    """Yields (tag state, raw word) for every word of one article's text."""
    state = 0
    word, word_state = bytearray(), None
    i = 0
    while i < len(text):
        c = text[i]
        if c == ord("<"):
            close = text.find(b">", i)
            close = len(text) - 1 if close < 0 else close
            tag = text[i:close + 1]
            i = close + 1
            # Emphasis and spans sit inside a word; every other tag ends it.
            if tag in (b"<em>", b"</em>", b"</span>") or tag.startswith(b"<span "):
                if word_state is None:
                    word_state = state
                continue
            if word:
                yield word_state, bytes(word)
            word, word_state = bytearray(), None
            if tag in TRACKED_TAGS:
                bit, opens = TRACKED_TAGS[tag]
                state = state | bit if opens else state & ~bit
            continue
        if c in WORD_TERMINATORS:
            if word:
                yield word_state, bytes(word)
            word, word_state = bytearray(), None
            i += 1
            continue
        if word_state is None:
            word_state = state
        if c == ord("&"):
            semicolon = text.find(b";", i)
            end = len(text) if semicolon < 0 else semicolon + 1
            word += text[i:end]
            i = end
        else:
            word.append(c)
            i += 1
    if word:
        yield word_state, bytes(word)


def kind_of(state, word):
    if state & TAG_DT:
        return "1"
    if state & TAG_I:
        return "3"
    if state & TAG_SMALL:
        return "4"
    # Plain text holds the translations, but also link texts and the like in Esperanto.
    return "2" if any(is_cyrillic(b) for b in word) else None


def is_indexable(word):
    return len(word) >= 2 and all(0x61 <= b <= 0x7A or b >= 0xE0 for b in word)


def build_index(directory):
    entries = {}
    for file_name in sorted(os.listdir(directory)):
        stem = file_name[:-len(".html")]
        if not ARTICLE_NAME.match(file_name) or stem in NON_ARTICLE_PAGES:
            continue
        with open(os.path.join(directory, file_name), "rb") as f:
            data = f.read()
        for start in ARTICLE_START.finditer(data):
            offset = start.start()
            end = data.find(ARTICLE_END, offset)
            end = len(data) if end < 0 else end + len(ARTICLE_END)
            for state, raw in article_words(data[offset:end]):
                for word in variants(clean(raw)):
                    kind = kind_of(state, word)
                    if kind is None or not is_indexable(word):
                        continue
                    ref = ("%s%s%d" % (kind, stem, offset)).encode("ascii")
                    entries.setdefault(word, set()).add(ref)
    lines = []
    for word in sorted(entries):
        lines.append(b" ".join([word] + sorted(entries[word])) + b"\n")
    return b"".join(lines)


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) > 1:
        sys.stderr.write("usage: make_sample_index.py [--check] [DIR]\n")
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    directory = args[0] if args else os.path.join(here, os.pardir, "data", "sample")
    index = build_index(directory)
    path = os.path.join(directory, "index.ind")
    if check:
        try:
            with open(path, "rb") as f:
                current = f.read()
        except OSError:
            current = None
        if current != index:
            sys.stderr.write("%s is out of date; run tools/make_sample_index.py\n" % path)
            return 1
        return 0
    with open(path, "wb") as f:
        f.write(index)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
