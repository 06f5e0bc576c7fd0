"""The volume command's errors and exit codes."""

EXIT_OK = 0
EXIT_FAILED = 1  # a step failed while it ran
EXIT_USAGE = 2  # bad arguments (argparse's code too)
EXIT_VOLUME = 3  # no volume at the path, or one of a dtype the steps do not take
EXIT_MEMORY = 4  # a step's tasks do not fit in the workers' memory
EXIT_MISSING_FUNCTION = 5  # a step needs a chunked function this installation lacks


class VolumeError(Exception):
    """A failure the command reports in one line, with its exit code."""

    def __init__(self, message: str, code: int = EXIT_FAILED):
        super().__init__(message)
        self.code = code
