"""Stand-in of the platform's schematic-editor API.

``SchematicAPI`` edits a model in memory: components with properties, and a
compile step. Every call is appended to ``calls`` as ``(name, args, kwargs)``.
``model`` is the module's shared instance. With exception raising on, an
operation that cannot be honoured raises ``SchematicAPIException``; with it
off, it returns False.
"""

calls = []


class SchematicAPIException(Exception):
    """An operation of the schematic-editor API failed."""


class SchematicAPI(object):
    def __init__(self):
        self._raise = False
        self._file = None
        self._properties = {}
        self._compiled = False

    def _record(self, name, *args, **kwargs):
        calls.append((name, args, kwargs))

    def _fail(self, message):
        if self._raise:
            raise SchematicAPIException(message)
        return False

    def clstub(self):
        self._record("clstub")
        return None

    def raise_exceptions(self, value):
        self._record("raise_exceptions", value)
        self._raise = bool(value)

    def create_new_model(self, name=None):
        self._record("create_new_model", name)
        self._file = name
        self._properties = {}
        self._compiled = False
        return True

    def load(self, filename, debug=True):
        self._record("load", filename, debug=debug)
        if not filename:
            return self._fail("No model file given.")
        self._file = str(filename)
        self._properties = {}
        self._compiled = False
        return True

    def save(self):
        self._record("save")
        if self._file is None:
            return self._fail("No model to save.")
        return True

    def set_property_value(self, component, property_name, value):
        self._record("set_property_value", component, property_name, value)
        if self._file is None:
            return self._fail("No model is open.")
        self._properties[(component, property_name)] = value
        self._compiled = False
        return True

    def get_property_value(self, component, property_name):
        self._record("get_property_value", component, property_name)
        try:
            return self._properties[(component, property_name)]
        except KeyError:
            return self._fail("No property {!r} of {!r}.".format(property_name, component))

    def compile(self):
        self._record("compile")
        if self._file is None:
            return self._fail("No model to compile.")
        self._compiled = True
        return True

    def close_model(self):
        self._record("close_model")
        self._file = None
        self._compiled = False
        return True


model = SchematicAPI()
