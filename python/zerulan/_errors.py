"""The exceptions of the zerulan module: each names the file and line it comes from."""


class ModelError(ValueError):
    """A structure model the engine or its marks refuse.

    ``file`` is the model's file name (or the label given to a model made from text) and
    ``line`` the 1-based model line involved, or None when no single line is.
    """

    def __init__(self, message, file=None, line=None):
        super().__init__(message)
        self.file = file
        self.line = line


class PatternError(ValueError):
    """A measured pattern file that cannot be read; ``file`` and ``line`` as for ModelError."""

    def __init__(self, message, file=None, line=None):
        super().__init__(message)
        self.file = file
        self.line = line


class RefineError(ValueError):
    """A refinement that cannot be set up (the message names the file and line)."""
