#!/usr/bin/env python3
"""Drives phrasegen on boardsim with scripted keys and checks every sentence
against the golden vocabulary (things, adjectives and verbs; the persons come
from the program's own table, whose entries are ours to choose): subject
with "e", the verb, the continuation its code asks for, accusative objects
with den/en or die/das and e, code 0 ending in " .". Also checks the reminder after every tenth sentence, that
only a lowercase x ends the dialogue (after a sentence or at a reminder), and
the Latin-1 bytes on the console.

Usage: check_sentences.py BOARDSIM PHRASEGEN.elf phrasen_tables.cpp vocabulary.tsv
"""
import re
import subprocess
import sys

REMINDER = "\n\n\tZum beenden des Programmes 'x' eingeben!\n"
END = "\n\n\tDas ist das Ende!"
ARTICLE = {1: "Der", 2: "Die", 3: "Das"}
ACCUSATIVE = {1: ("den", "en"), 2: ("die", "e"), 3: ("das", "e")}


def load_persons(path):
    """The namen table of the program's source."""
    text = open(path, encoding="utf-8").read()
    body = re.search(r"\bnamen\[\d+\] = \{(.*?)\n\};", text, re.S).group(1)
    return [(s, int(g)) for s, g in re.findall(r'\{"([^"]+)", (\d)\}', body)]


def load_vocabulary(path):
    """sachen, ad and verb from the golden vocabulary file."""
    tables = {"sachen": [], "ad": [], "verb": []}
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if fields[0] in tables:
            tables[fields[0]].append(fields[1:])
    sachen = [(s, int(g)) for s, g in tables["sachen"]]
    ad = [a for (a,) in tables["ad"]]
    verb = [(k, gr, int(c)) for k, gr, c in tables["verb"]]
    return sachen, ad, verb


def sentence_checker(namen, sachen, ad, verb):
    """Returns a function that gives an error text for a sentence, or None."""
    def alternatives(words):
        return "(" + "|".join(re.escape(w) for w in sorted(set(words), key=len, reverse=True)) + ")"

    adj = alternatives(ad)
    gender_of_person = {n: g for n, g in namen}
    gender_of_thing = {n: g for n, g in sachen}
    code_of_verb = {k: c for k, _, c in verb}
    sentence = re.compile(r"(Der|Die|Das) " + adj + "e " + alternatives(gender_of_person) + " "
                          + alternatives(code_of_verb) + r" (.*)\.$")
    adverb = re.compile(adj + "$")
    infinitive = re.compile(alternatives(v[1] for v in verb) + "$")
    accusative = {
        table: re.compile(r"(den|die|das) " + adj + "(en|e) " + alternatives(genders) + "$")
        for table, genders in (("person", gender_of_person), ("thing", gender_of_thing))
    }
    genders = {"person": gender_of_person, "thing": gender_of_thing}

    def object_error(kind, text):
        m = accusative[kind].match(text)
        if not m:
            return f"no {kind} in the accusative"
        article, _, ending, noun = m.groups()
        if (article, ending) != ACCUSATIVE[genders[kind][noun]]:
            return f"{article} ...{ending} does not agree with {noun}"
        return None

    def check(text):
        m = sentence.match(text)
        if not m:
            return "no subject and verb"
        article, _, person, verb_k, rest = m.groups()
        if article != ARTICLE[gender_of_person[person]]:
            return f"{article} does not agree with {person}"
        code = code_of_verb[verb_k]
        if code == 0:
            return None if rest == "" else "text after a verb of code 0"
        if code in (1, 3):
            return object_error("thing", rest)
        if code == 7:
            return object_error("person", rest)
        if code in (2, 6):
            return None if adverb.match(rest) else "no adverb"
        return None if infinitive.match(rest) else "no second verb"

    return check


BANNER_END = "\n\tWeiter mit beliebiger Taste!\n"


def split_dialogue(text):
    """Sentences after the banner, and the errors in the reminder placement."""
    errors = []
    rest = text[text.index(BANNER_END) + len(BANNER_END):]
    sentences = []
    pos = 0
    while pos < len(rest):
        if not rest.startswith("\n\n", pos):
            errors.append(f"unexpected text {rest[pos:pos + 60]!r}")
            break
        end = rest.find(".", pos + 2)
        if end < 0:
            errors.append(f"unfinished sentence {rest[pos:pos + 60]!r}")
            break
        sentences.append(rest[pos + 2:end + 1])
        pos = end + 1
        if rest.startswith(REMINDER, pos):
            if len(sentences) % 10:
                errors.append(f"reminder after sentence {len(sentences)}")
            pos += len(REMINDER)
        elif len(sentences) % 10 == 0:
            errors.append(f"no reminder after sentence {len(sentences)}")
    return sentences, errors


def run_dialogue(sim, image, keys):
    run = subprocess.run([sim, image], input=keys, capture_output=True, timeout=600)
    return run.returncode, run.stdout.replace(b"\r\n", b"\n")


def main() -> int:
    sim, image, tables, vocabulary = sys.argv[1:5]
    namen = load_persons(tables)
    sachen, ad, verb = load_vocabulary(vocabulary)
    failures = []
    sizes = (len(namen), len(sachen), len(ad), len(verb))
    if sizes != (98, 123, 167, 76):
        failures.append(f"table sizes {sizes}")
    check_sentence = sentence_checker(namen, sachen, ad, verb)

    # Eleven keys and no more: ten sentences, the reminder, and the program
    # waits for one more key (boardsim ends a run whose input is used up: 123).
    status, out = run_dialogue(sim, image, b"abcdefghijk")
    sentences, errors = split_dialogue(out.decode("latin-1"))
    if status != 123 or len(sentences) != 10 or errors or not out.endswith(REMINDER.encode()):
        failures.append(f"eleven keys: status {status}, {len(sentences)} sentences, {errors[:2]}")

    # An x after a sentence ends the dialogue at once.
    status, out = run_dialogue(sim, image, b"abxc")
    text = out.decode("latin-1")
    sentences, errors = split_dialogue(text[:-len(END)]) if text.endswith(END) else ([], ["no closing line"])
    if status != 0 or len(sentences) != 2 or errors:
        failures.append(f"keys a, b, x: status {status}, {len(sentences)} sentences, {errors[:2]}")

    # 330 keys that are not a lowercase x (an uppercase X, line ends and a
    # control character among them): 300 sentences and 30 reminders, then x
    # at the last reminder ends it.
    status, out = run_dialogue(sim, image, (b"aX\n\x01\r" * 66) + b"x")
    if status != 0:
        failures.append(f"exit status {status}")
    try:
        out.decode("ascii")
        failures.append("no Latin-1 byte reached the console")
    except UnicodeDecodeError:
        pass
    text = out.decode("latin-1")
    if not text.endswith(END):
        failures.append("does not end with the closing line")
    sentences, errors = split_dialogue(text[:-len(END)])
    failures += errors
    if len(sentences) != 300:
        failures.append(f"{len(sentences)} sentences, expected 300")
    for number, sentence in enumerate(sentences, start=1):
        error = check_sentence(sentence)
        if error:
            failures.append(f"sentence {number}: {error}: {sentence!r}")

    for failure in failures[:20]:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: {len(sentences)} sentences parse, reminders in place")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
