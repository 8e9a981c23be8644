"""Shared by the workload generators: random statements over unsigned
variables, each with its C text and a Python model of what it computes, so a
generator can run a prefix of its own program and compile the expected
result into it as the self-check."""
import random

MASK32 = 0xFFFFFFFF


class Var:
    def __init__(self, name, bits):
        self.name, self.bits, self.mask = name, bits, (1 << bits) - 1

    def c_type(self):
        return f"uint{self.bits}_t"

    def read(self):
        """The C text of a read, widened so arithmetic on it is unsigned 32-bit."""
        return self.name if self.bits == 32 else f"uint32_t({self.name})"


def statement(rng: random.Random, target: Var, variables: list):
    """One assignment to target: (C text, function(env) -> None)."""
    other = rng.choice(variables)
    k = rng.randrange(1, 1 << 16) | 1
    s = rng.randrange(1, 31)
    kind = rng.randrange(7)
    t, o, m = target.name, other.name, target.mask
    if kind == 0:
        text, model = f"{target.read()} + {k}u", lambda e: e[t] + k
    elif kind == 1:
        text, model = f"{target.read()} ^ ({other.read()} >> {s})", lambda e: e[t] ^ (e[o] >> s)
    elif kind == 2:
        text, model = f"{target.read()} - {other.read()}", lambda e: e[t] - e[o]
    elif kind == 3:
        text, model = f"({other.read()} << {s % 8}) | {k & 0xff}u", lambda e: ((e[o] << (s % 8)) | (k & 0xFF))
    elif kind == 4:
        text, model = f"{target.read()} & ~{k}u", lambda e: e[t] & ~k
    elif kind == 5:
        text, model = (f"({target.read()} << {s}) | ({target.read()} >> {32 - s})",
                       lambda e: ((e[t] << s) | (e[t] >> (32 - s))))
    else:
        text, model = f"{target.read()} + ({other.read()} ^ {k}u)", lambda e: e[t] + (e[o] ^ k)
    cast = "" if target.bits == 32 else target.c_type()

    def run(env, model=model):
        env[t] = (model(env) & MASK32) & m

    return f"{t} = {cast}({text});", run


def condition(rng: random.Random, variables: list):
    """A test of one variable: (C text, function(env) -> bool)."""
    v = rng.choice(variables)
    n = v.name
    if rng.randrange(2):
        bit = 1 << rng.randrange(v.bits)
        return f"({n} & {bit}u) != 0", lambda e: (e[n] & bit) != 0
    limit = rng.randrange(1, v.mask)
    return f"{n} < {limit}u", lambda e: e[n] < limit


def random_block(rng: random.Random, depth: int, targets: list, variables: list, statements: int, leaf=None):
    """Statements with nested if/else down to depth: (C lines, function(env)).
    leaf(rng) -> (C line, function(env)) ends every innermost branch."""
    lines, steps = [], []
    for _ in range(rng.randint(1, statements)):
        text, run = statement(rng, rng.choice(targets), variables)
        lines.append(text)
        steps.append(run)
    if depth > 0:
        test_text, test = condition(rng, variables)
        then_lines, then_run = random_block(rng, depth - 1 - rng.randrange(2), targets, variables, statements, leaf)
        else_lines, else_run = random_block(rng, depth - 1 - rng.randrange(2), targets, variables, statements, leaf)
        lines += [f"if ({test_text}) {{", *then_lines, "} else {", *else_lines, "}"]

        def branch(env):
            (then_run if test(env) else else_run)(env)

        steps.append(branch)
    elif leaf:
        text, run = leaf(rng)
        lines.append(text)
        steps.append(run)

    def run_all(env):
        for step in steps:
            step(env)

    return lines, run_all


def fingerprint(env: dict, names: list) -> int:
    h = 0
    for name in names:
        h = (h * 31 + env[name]) & MASK32
    return h


def write_source(path: str, lines: list) -> None:
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
