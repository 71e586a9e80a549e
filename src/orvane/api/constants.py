"""Stand-in constants of the platform's API clients."""

# Server-type name of the environment service, as its ping reply keys it.
ENV_API_NAME = "env_api"

# Port on a server host that answers a ping with the ports of its services.
PING_PORT = 50100
