"""The end-to-end runners' account of their cases."""


class Tally:
    def __init__(self):
        self.cases = 0
        self.failed = 0
        self.skipped = 0

    def case(self, label, faults):
        """One case: ok, or FAIL with each fault on a line of its own."""
        self.cases += 1
        self.failed += bool(faults)
        print(f"{'ok  ' if not faults else 'FAIL'} {label}" + "".join(f"\n     {f}" for f in faults))

    def skip(self, label, reason):
        """A case not run here, named with the reason; the summary counts it."""
        self.skipped += 1
        print(f"--   {label}: skipped, {reason}")

    def summary(self, what):
        """The closing line; gives the exit code."""
        skipped = f", {self.skipped} skipped" if self.skipped else ""
        print(f"{what}: {self.cases - self.failed} of {self.cases} cases held{skipped}")
        return 1 if self.failed else 0
