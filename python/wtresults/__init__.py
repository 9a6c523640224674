"""wtresults: the result files of LDASTAT and PLUMEX as numbers, tables and figures.

``wtresults.read(path)`` reads one result file (see ``wtresults.read`` for
the ``ResultFile`` it returns); the command line ``wtresults`` (or
``python3 -m wtresults``) shows, exports, tabulates, plots and reports them.
"""

from wtresults.read import (KIND_NAMES, KINDS, Column, FileKind, ResultFile, ResultFileError,
                            Zone, kind_of, read, result_files)

__version__ = "0.1.0"

__all__ = [
    "KINDS", "KIND_NAMES", "Column", "FileKind", "ResultFile", "ResultFileError", "Zone",
    "kind_of", "read", "result_files", "__version__",
]
