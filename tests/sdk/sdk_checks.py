"""What the SDK tests share: failures collected as they are found, and the
closing report (status 1 when anything failed)."""

failures = []


def expect(what, condition, detail=""):
    if not condition:
        failures.append(what + (f"\n{detail}" if detail else ""))
    return condition


def report():
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("ok")
    return 1 if failures else 0
