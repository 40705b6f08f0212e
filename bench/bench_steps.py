"""The steps every real-window benchmark script takes: a step that must hold,
and a progress line on standard error (standard output carries the figures)."""
import sys


class Failed(Exception):
    pass


def need(what, value):
    """value, or the run ends with `what` as the step that failed."""
    if not value:
        raise Failed(what)
    return value


def log(text):
    print(text, file=sys.stderr, flush=True)
