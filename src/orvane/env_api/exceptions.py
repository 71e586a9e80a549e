"""Stand-in exception of the environment service client."""


class EnvApiException(Exception):
    """An error reported by the environment service; its one argument is the service's message."""
