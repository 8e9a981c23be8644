"""phrasegen, tested the way a person uses it: a key, a sentence, the next key.

Every sentence is checked against the program's rules: the subject takes the
definite article and the adjective ending "e"; an object after the verb is in
the accusative, "den" with the ending "en" for a masculine noun, "die" or
"das" with "e" otherwise; a verb with nothing after it ("betet") leaves its
blank before the full stop. After every tenth sentence comes a reminder, and
only a lowercase "x" ends the dialogue.

    pytest -p boardsim.pytest_plugin --board-images=build/board examples/board-pytest
"""

import re

import pytest

BANNER_END = b"\tWeiter mit beliebiger Taste!\r\n"
REMINDER = b"\r\n\r\n\tZum beenden des Programmes 'x' eingeben!\r\n"
THE_END = b"\r\n\r\n\tDas ist das Ende!"
SUBJECT = re.compile(r"(Der|Die|Das) \w+e \w")
OBJECT = re.compile(r" (den|die|das) (\w+) ")


def press(b, key):
    """Types one key and returns what the program printed until it waited for the next."""
    b.write_uart(key)
    stop = b.run()
    assert stop.reason in ("input", "exit")
    return b.read_uart()


def rule_broken(sentence):
    """The rule the sentence breaks, or None."""
    if not SUBJECT.match(sentence):
        return "subject without article and adjective ending 'e'"
    if not sentence.endswith("."):
        return "no full stop"
    for article, adjective in OBJECT.findall(sentence):
        if not adjective.endswith("en" if article == "den" else "e"):
            return f"'{article} {adjective}' does not agree"
    if " betet" in sentence and not sentence.endswith(" betet ."):
        return "text after a verb that takes nothing"
    return None


@pytest.fixture
def phrasegen(board):
    b = board("phrasegen.elf")
    assert b.run().reason == "input"  # the banner, then it waits for a key
    assert b.read_uart().endswith(BANNER_END)
    return b


def test_every_key_gives_a_sentence_that_keeps_the_rules(phrasegen):
    for number in range(1, 31):
        text = press(phrasegen, b"a").decode("latin-1")
        assert text.startswith("\r\n\r\n")
        sentence = text[4:]
        assert rule_broken(sentence) is None, sentence
        if number % 10 == 0:  # the key after every tenth sentence brings the reminder
            assert press(phrasegen, b"\r") == REMINDER


@pytest.mark.parametrize("keys", [b"", b"X", b"aX\n\x01"], ids=["at-once", "after-X", "after-other-keys"])
def test_only_a_lowercase_x_ends_the_dialogue(phrasegen, keys):
    for key in keys:
        assert press(phrasegen, bytes([key])).startswith(b"\r\n\r\nD")
    assert press(phrasegen, b"x") == THE_END
    assert phrasegen.last_stop.exit_status == 0


def test_the_same_keys_give_the_same_sentences(board):
    transcripts = []
    for _ in range(2):
        b = board("phrasegen.elf")
        b.write_uart(b"abcdefx")
        assert b.run().reason == "exit"
        transcripts.append(b.read_uart())
    assert transcripts[0] == transcripts[1]  # the seed comes from the virtual clock
