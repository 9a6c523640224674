"""``python3 -m wtresults``: the command line of ``wtresults.cli``."""

import sys

from wtresults.cli import main

sys.exit(main())
