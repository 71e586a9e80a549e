"""Platform APIs of the simulator maker (stand-ins)."""
