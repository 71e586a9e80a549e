"""Single-instance factories by class decoration, with a registry tests can fill.

Every function here reads the module attribute ``instances`` at each call, so a
test may rebind it to a fresh dict to reset the registry for all of them.
"""

instances = {}


def singleton(cls):
    """Class decorator: the class's name then refers to a single-instance factory."""

    def getinstance(*args, **kwargs):
        if cls not in instances:
            # Stored only after a successful construction.
            instances[cls] = cls(*args, **kwargs)
        return instances[cls]

    getinstance.new_instance = cls
    return getinstance


def register_instance(inst):
    """Files ``inst`` under the class it reports, so the factory hands it out."""
    # ``__class__`` rather than type(): test doubles that imitate a class report it there.
    instances[inst.__class__] = inst


def unregister_instance(inst):
    """Removes the entry of the class that ``inst`` reports, whatever it holds."""
    del instances[inst.__class__]
