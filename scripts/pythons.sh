# Finding the machine's Python interpreters, for the set-up and the test command
# (sourced by both). A named version is looked for on the search path and then
# among pyenv's versions: pyenv's shims on the path run only the selected
# versions, and fail for the others.

# The interpreter's version ("3.12") if it runs, is 3.11 or later, has its
# headers and the venv module; nothing otherwise.
python_version_of() {
    command -v "$1" >/dev/null 2>&1 || return 1
    "$1" -c 'import sys, sysconfig, venv
sys.exit(sys.version_info < (3, 11) or not sysconfig.get_config_h_filename())' 2>/dev/null || return 1
    [ -f "$("$1" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/Python.h" ] || return 1
    "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'
}

pyenv_root() {
    if [ -n "${PYENV_ROOT:-}" ]; then
        echo "$PYENV_ROOT"
    else
        pyenv root 2>/dev/null || echo "$HOME/.pyenv"
    fi
}

# Every pythonX.Y on the search path, then the interpreters of pyenv's
# versions, newest release of a version first.
python_candidates() {
    compgen -c python3. | grep -E '^python3\.[0-9]+$' | sort -u
    local root
    root="$(pyenv_root)"
    if [ -d "$root/versions" ]; then
        printf '%s\n' "$root"/versions/3.*/bin/python3.*[0-9] | sort -rV
    fi
}

# The path of the interpreter that a name or path stands for: a path as it is;
# a name ("python3.13") on the search path, or else the newest release of that
# version among pyenv's versions. Fails when none of them runs with its headers.
find_python() {
    local name="$1" c v=""
    case "$name" in
        */*)
            python_version_of "$name" >/dev/null || return 1
            echo "$name"
            return 0
            ;;
        python3.[0-9]*) v="${name#python}" ;;
    esac
    # A versioned name must run that version.
    c="$(python_version_of "$name" || true)"
    if [ -n "$c" ] && { [ -z "$v" ] || [ "$c" = "$v" ]; }; then
        command -v "$name"
        return 0
    fi
    [ -n "$v" ] || return 1
    while IFS= read -r c; do
        case "$c" in
            */versions/"$v".*/bin/"$name" | */versions/"$v"/bin/"$name") ;;
            *) continue ;;
        esac
        if [ "$(python_version_of "$c" || true)" = "$v" ]; then
            echo "$c"
            return 0
        fi
    done < <(python_candidates)
    return 1
}

# One line per interpreter found, "path (version)", each path once.
list_pythons() {
    local c v path
    declare -A seen=()
    while IFS= read -r c; do
        v="$(python_version_of "$c" || true)"
        [ -n "$v" ] || continue
        path="$(command -v "$c")"
        [ -z "${seen[$path]:-}" ] || continue
        seen[$path]=1
        echo "  $path ($v)"
    done < <(python_candidates)
}

# What to say when no interpreter answers to a name.
no_python_message() {
    local found
    echo "Found no $1 that runs as Python 3.11 or later with its headers and the venv module,"
    echo "on the search path or among pyenv's versions ($(pyenv_root)/versions)."
    found="$(list_pythons)"
    if [ -n "$found" ]; then
        echo "Interpreters found:"
        echo "$found"
    else
        echo "No Python 3.11 or later with its headers was found."
    fi
    echo "Name one by its path: PYTHON=/path/to/python3.X bash scripts/setup.sh"
}

# The newest interpreter newer than 3.11 with its headers.
newest_python() {
    local c v best="" best_version=3.11
    while IFS= read -r c; do
        v="$(python_version_of "$c" || true)"
        [ -n "$v" ] || continue
        if [ "$(printf '%s\n' "$best_version" "$v" | sort -V | tail -n 1)" != "$best_version" ]; then
            best="$(command -v "$c")" best_version="$v"
        fi
    done < <(python_candidates)
    [ -n "$best" ] && echo "$best"
}
