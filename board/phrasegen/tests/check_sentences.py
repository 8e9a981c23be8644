#!/usr/bin/env python3
"""Drives phrasegen on boardsim with scripted keys and checks every sentence
against the word tables: subject with "e", the verb, the continuation its
code asks for, accusative objects with den/en or die/das and e, code 0
ending in " .". Also checks the reminder after every tenth sentence, that
only a lowercase x ends the dialogue, and the Latin-1 bytes on the console.

Usage: check_sentences.py BOARDSIM PHRASEGEN.elf phrasen_tables.cpp
"""
import re
import subprocess
import sys

REMINDER = "\n\n\tZum beenden des Programmes 'x' eingeben!\n"
END = "\n\n\tDas ist das Ende!"
ARTICLE = {1: "Der", 2: "Die", 3: "Das"}
ACCUSATIVE = {1: ("den", "en"), 2: ("die", "e"), 3: ("das", "e")}


def load_tables(path):
    text = open(path, encoding="utf-8").read()

    def table(name):
        body = re.search(r"\b" + name + r"\[\d+\] = \{(.*?)\n\};", text, re.S).group(1)
        return body

    namen = [(s, int(g)) for s, g in re.findall(r'\{"([^"]+)", (\d)\}', table("namen"))]
    sachen = [(s, int(g)) for s, g in re.findall(r'\{"([^"]+)", (\d)\}', table("sachen"))]
    ad = re.findall(r'\{"([^"]+)"\}', table("ad"))
    verb = [(k, gr, int(c)) for k, gr, c in re.findall(r'\{"([^"]+)", "([^"]+)", (\d)\}', table("verb"))]
    return namen, sachen, ad, verb


def sentence_forms(namen, sachen, ad, verb):
    """A matcher for one sentence: returns an error text or None."""
    def alternatives(words):
        return "|".join(re.escape(w) for w in sorted(set(words), key=len, reverse=True))

    adj = alternatives(ad)
    subject = "(?:" + "|".join(
        f"{ARTICLE[g]} (?:{adj})e {re.escape(n)}" for n, g in namen) + ") "
    def accusative(table):
        return "(?:" + "|".join(f"{ACCUSATIVE[g][0]} (?:{adj}){ACCUSATIVE[g][1]} {re.escape(n)}" for n, g in table) + ")"
    continuation = {
        0: "", 1: accusative(sachen), 3: accusative(sachen), 2: f"(?:{adj})", 6: f"(?:{adj})",
        4: "(?:" + alternatives(v[1] for v in verb) + ")", 5: "(?:" + alternatives(v[1] for v in verb) + ")",
        7: accusative(namen),
    }
    patterns = [re.compile(subject + re.escape(k) + " " + continuation[c] + r"\.$") for k, _, c in verb]
    return patterns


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
    sim, image, tables = sys.argv[1:4]
    namen, sachen, ad, verb = load_tables(tables)
    failures = []
    sizes = (len(namen), len(sachen), len(ad), len(verb))
    if sizes != (98, 123, 167, 76):
        failures.append(f"table sizes {sizes}")
    patterns = sentence_forms(namen, sachen, ad, verb)

    # Eleven keys and no more: ten sentences, the reminder, and the program
    # waits for one more key (boardsim ends a run whose input is used up: 123).
    status, out = run_dialogue(sim, image, b"abcdefghijk")
    sentences, errors = split_dialogue(out.decode("latin-1"))
    if status != 123 or len(sentences) != 10 or errors or not out.endswith(REMINDER.encode()):
        failures.append(f"eleven keys: status {status}, {len(sentences)} sentences, {errors[:2]}")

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
        if not any(p.match(sentence) for p in patterns):
            failures.append(f"sentence {number} does not parse: {sentence!r}")

    for failure in failures[:20]:
        print("FAIL:", failure)
    if not failures:
        print(f"ok: {len(sentences)} sentences parse, reminders in place")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
