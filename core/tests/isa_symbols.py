"""Checks that an instruction-set copy of the kernel loops shares no code.

    isa_symbols.py NM LIBRARY NAMESPACE [LIBRARY NAMESPACE ...]

Each LIBRARY holds the objects of one copy, built with that copy's
instructions. Every function it defines (global, weak or local text symbols)
must lie in the copy's namespace orvane::core::NAMESPACE: an inline function
of a shared namespace is emitted by every copy that uses it (a weak symbol
when not inlined, as at -O0), and the linker keeps any one of them, so the
baseline copy could run another copy's instructions. Symbols that the
compiler and the sanitizers generate are allowed.
"""

import re
import subprocess
import sys

# Text symbols: defined code, global (T), weak (W, w), indirect (i), local (t).
CODE_TYPES = set("TtWwi")

# What compilers and sanitizers add to any object.
RUNTIME = re.compile(
    r"^(_GLOBAL__sub_[ID]_|_sub_[ID]_|__static_initialization_and_destruction_|"
    r"__cxx_global_var_init|__clang_call_terminate|asan\.module_[cd]tor|"
    r"sancov\.module_ctor|__tls_init|_GLOBAL__I_|_GLOBAL__D_)"
)


def own_symbol(namespace):
    """Mangled names inside orvane::core::<namespace>: nested names (member
    functions with their qualifiers too), entities local to functions (the
    loops' lambdas), and guard variables of their statics; compiler clones
    (.constprop, .isra, .cold, ...) keep the prefix."""
    nested = "6orvane4core{}{}".format(len(namespace), namespace)
    return re.compile(r"^_Z(?:GV)?Z?N[rVKOR]*" + nested)


def offenders(nm, library, namespace):
    out = subprocess.run([nm, "-P", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    own = own_symbol(namespace)
    found, bad = 0, []
    for line in out.splitlines():
        fields = line.split()
        # "name type [value size]"; archive members appear as "lib[member]:".
        if len(fields) < 2 or len(fields[1]) != 1 or fields[1] not in CODE_TYPES:
            continue
        name = fields[0]
        if own.match(name):
            found += 1
        elif not RUNTIME.match(name):
            bad.append(name)
    return found, bad


def demangled(names):
    try:
        return subprocess.run(["c++filt"], input="\n".join(names), check=True,
                              capture_output=True, text=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return names


def main(argv):
    nm, pairs = argv[1], argv[2:]
    if not pairs or len(pairs) % 2:
        sys.exit(__doc__)
    failed = False
    for library, namespace in zip(pairs[::2], pairs[1::2]):
        found, bad = offenders(nm, library, namespace)
        if found == 0:
            print("{}: no function of orvane::core::{} found".format(library, namespace))
            failed = True
        for name, readable in zip(bad, demangled(bad)):
            print("{}: {} ({}) lies outside orvane::core::{}".format(
                library, readable, name, namespace))
            failed = True
        if not failed:
            print("{}: {} functions, all in orvane::core::{}".format(library, found, namespace))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
