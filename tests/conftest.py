# pytester runs pytest sessions of their own, in-process or in a subprocess,
# for the plugin and reporting tests.
pytest_plugins = ["pytester"]
