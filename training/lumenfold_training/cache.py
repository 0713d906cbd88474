"""Training sets kept in the work folder between runs."""

import os

import numpy as np


def load_or_build(path, build):
    """The set (x, y) stored at `path`, or `build()`'s, stored there first. The file is written
    aside and moved into place, so a run stopped while writing leaves no half-written set for
    the next run to load."""
    if os.path.exists(path):
        f = np.load(path)
        return f["x"], f["y"]
    x, y = build()
    tmp = "%s.%d.tmp" % (path, os.getpid())
    try:
        with open(tmp, "wb") as f:
            np.savez(f, x=x, y=y)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    return x, y
