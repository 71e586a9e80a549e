"""The README and the pages under docs/: every complete Python block runs, every link resolves.

A ```python block is complete unless the line right before its opening fence is the HTML comment
``<!-- fragment: REASON -->`` (which does not show when rendered): a fragment by design, such as a
block with ``...`` in it or one that needs a service that only the user has. A block with ``...``
must be so marked, a mark must give its reason, and a fragment must still compile.

A complete block that defines ``test_…`` functions is a test file. It is saved under the name that
its first line gives as a comment (``# name.py``), or else that the text before it gives ("Save
this as `name.py`"), with the files it needs written beside it, and run as a pytest session of its
own. Every other complete block is a script: saved the same way (``block.py`` when it has no
name), it runs in a fresh interpreter, in a temporary working directory, with a private TMPDIR (so
that a messaging proxy it starts has an info file of its own).

A relative link of README.md or of a page names an existing file, and its ``#anchor`` a heading of
that file by GitHub's rule; the README links every page.
"""

import dataclasses
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

CLONE = pathlib.Path(__file__).resolve().parents[1]
README = CLONE / "README.md"


def documents(root=CLONE):
    return [root / "README.md", *sorted((root / "docs").glob("*.md"))]


# ------------------------------------------------------------ the blocks

FENCE = re.compile(r"^( *)```(\S*)\s*$")
FRAGMENT = re.compile(r"^\s*<!--\s*fragment:(.*?)-->\s*$")
NAMED = re.compile(r"^# (\S+\.py)\s*$")
SAVED_AS = re.compile(r"Save this as `([^`]+\.py)`")


@dataclasses.dataclass
class Block:
    path: pathlib.Path
    line: int  # of the opening fence, from 1
    code: str
    name: str | None
    fragment: str | None  # the reason; "" when the mark gives none

    @property
    def where(self):
        return "{}:{}".format(self.path.name, self.line)

    @property
    def is_test_file(self):
        return re.search(r"^def test_\w*\(", self.code, re.M) is not None


def python_blocks(path):
    """The ```python blocks of a Markdown file, list items' indented ones included."""
    lines = path.read_text(encoding="utf-8").splitlines()
    blocks = []
    prose = []  # the text since the last block, where a "Save this as" names the next
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            prose.append(lines[i])
            i += 1
            continue
        indent, language = opening.groups()
        end = i + 1
        while end < len(lines) and lines[end].rstrip() != indent + "```":
            end += 1
        if language == "python":
            code = textwrap.dedent("\n".join(lines[i + 1:end])) + "\n"
            mark = FRAGMENT.match(lines[i - 1]) if i > 0 else None
            first = NAMED.match(code.splitlines()[0]) if code.strip() else None
            saved = SAVED_AS.findall("\n".join(prose))
            name = first.group(1) if first else (saved[-1] if saved else None)
            blocks.append(Block(path, i + 1, code, name,
                                mark.group(1).strip() if mark else None))
        prose = []
        i = end + 1
    return blocks


def all_blocks():
    return [block for path in documents() for block in python_blocks(path)]


def fragment_faults(blocks):
    """What breaks the rule of fragments, one line per block."""
    faults = []
    for block in blocks:
        if block.fragment is None and "..." in block.code:
            faults.append("{}: has '...' but is not marked as a fragment".format(block.where))
        if block.fragment == "":
            faults.append("{}: is marked as a fragment without a reason".format(block.where))
        if block.fragment is not None:
            try:
                compile(block.code, block.where, "exec")
            except SyntaxError as error:
                faults.append("{}: does not compile: {}".format(block.where, error))
    return faults


def test_the_blocks_are_found_with_their_names_and_marks(tmp_path):
    page = tmp_path / "page.md"
    page.write_text(textwrap.dedent("""\
        Save this as `test_saved.py`:

        ```python
        def test_saved():
            pass
        ```

        - an item:

          <!-- fragment: needs a lab -->
          ```python
          lab.run(...)
          ```

        <!-- fragment: -->
        ```python
        x = (
        ```

        ```sh
        echo not python
        ```

        ```python
        # named.py
        print(...)
        ```
        """))
    blocks = python_blocks(page)
    assert [(b.line, b.name, b.fragment, b.is_test_file) for b in blocks] == [
        (3, "test_saved.py", None, True),
        (11, None, "needs a lab", False),
        (16, None, "", False),
        (24, "named.py", None, False),
    ]
    assert blocks[1].code == "lab.run(...)\n"
    assert [re.sub(r"(does not compile): .*", r"\1", fault)
            for fault in fragment_faults(blocks)] == [
        "page.md:16: is marked as a fragment without a reason",
        "page.md:16: does not compile",
        "page.md:24: has '...' but is not marked as a fragment",
    ]


def test_every_fragment_is_marked_with_its_reason():
    blocks = all_blocks()
    assert fragment_faults(blocks) == []
    # The README's examples are complete.
    assert [b.where for b in blocks if b.path == README and b.fragment is not None] == []


# Files that a block needs beside it: other blocks of the documents, by
# name, and files of the test's own.
BLOCKS_BESIDE = {
    "watch_a_run.py": ["test_first.py"],
    "test_executor_tests.py": ["scripts/ramp.py"],
}
FILES_BESIDE = {"test_executor_tests.py": {"scripts/startup.py": "def test():\n    return True\n"}}


def lay_out(block, directory, blocks):
    name = block.name or "block.py"
    files = dict(FILES_BESIDE.get(name, {}))
    by_name = {b.name: b for b in blocks if b.name}
    for other in BLOCKS_BESIDE.get(name, []):
        files[other] = by_name[other].code
    files[name] = block.code
    for relative, text in files.items():
        path = directory / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return name


COMPLETE = [b for b in all_blocks() if b.fragment is None]


@pytest.mark.parametrize("block", [b for b in COMPLETE if b.is_test_file],
                         ids=lambda b: b.where)
def test_each_test_file_of_the_documents_passes_in_a_session_of_its_own(block, pytester):
    name = lay_out(block, pytester.path, all_blocks())
    run = pytester.run(sys.executable, "-m", "pytest", "-p", "no:cacheprovider", name,
                       timeout=300)
    assert run.ret == 0, run.stdout.str() + run.stderr.str()
    outcomes = run.parseoutcomes()
    assert outcomes.get("passed", 0) >= 1 and set(outcomes) <= {"passed"}, outcomes


@pytest.mark.parametrize("block", [b for b in COMPLETE if not b.is_test_file],
                         ids=lambda b: b.where)
def test_each_script_of_the_documents_runs(block, tmp_path):
    work = tmp_path / "work"
    private = tmp_path / "tmp"
    work.mkdir()
    private.mkdir()
    name = lay_out(block, work, all_blocks())
    env = {key: value for key, value in os.environ.items()
           if key != "ORVANE_MSG_PROXY_ADDRESS"}
    env.update(TMPDIR=str(private), MPLBACKEND="agg")
    run = subprocess.run([sys.executable, name], cwd=work, env=env, capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr


def test_the_documents_have_complete_blocks_of_both_kinds():
    # So that neither test above passes for want of blocks.
    assert {b.is_test_file for b in COMPLETE} == {True, False}
    assert set(BLOCKS_BESIDE) | {n for names in BLOCKS_BESIDE.values() for n in names} <= {
        b.name for b in COMPLETE}


# ------------------------------------------------------------ the links

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6}) +(.*?) *#* *$")


def anchor(heading):
    """GitHub's anchor of a heading: lower-case, spaces to hyphens, other
    punctuation than hyphens and underscores dropped."""
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def prose_lines(path):
    """The lines of a Markdown file outside its fenced code blocks."""
    fence = None
    for line in path.read_text(encoding="utf-8").splitlines():
        opening = FENCE.match(line)
        if fence is None and opening:
            fence = opening.group(1) + "```"
        elif fence is not None and line.rstrip() == fence:
            fence = None
        elif fence is None:
            yield line


def anchors(path):
    seen = {}
    found = set()
    for line in prose_lines(path):
        heading = HEADING.match(line)
        if heading:
            base = anchor(heading.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "{}-{}".format(base, count))
    return found


def links(path):
    for line in prose_lines(path):
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            yield target


def link_faults(root):
    """Broken links of the README and the pages under root, and pages the README does not link."""
    faults = []
    linked = set()
    for path in documents(root):
        for target in links(path):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # a URL
            file, _, fragment = target.partition("#")
            named = (path.parent / file).resolve() if file else path
            if path.name == "README.md":
                linked.add(named)
            where = "{}: ({})".format(path.relative_to(root), target)
            if not named.is_file():
                faults.append(where + " names no file")
            elif fragment and fragment not in anchors(named):
                faults.append(where + " names no heading of " + named.name)
    for page in documents(root)[1:]:
        if page not in linked:
            faults.append("README.md does not link {}".format(page.relative_to(root)))
    return faults


@pytest.mark.parametrize("heading, expected", [
    ("What remains ZeroMQ's", "what-remains-zeromqs"),
    ("The arguments of the predicates and of `stepinfo`",
     "the-arguments-of-the-predicates-and-of-stepinfo"),
    ("What the commands install, and what they change on the machine",
     "what-the-commands-install-and-what-they-change-on-the-machine"),
    ("pytest-xdist and `--keep_history`", "pytest-xdist-and---keep_history"),
])
def test_anchors_follow_github_s_rule(heading, expected):
    assert anchor(heading) == expected


def test_broken_links_and_unlinked_pages_are_found(tmp_path):
    (tmp_path / "docs").mkdir()
    (tmp_path / "README.md").write_text(textwrap.dedent("""\
        # Title
        ## Section
        ## Section
        [a](docs/a.md#a-heading) [self](#section-1) [gone](#section-2) [web](https://example.org)
        [missing](docs/missing.md) `[in code](nowhere.md)`
        ```sh
        [in a block](nowhere.md)
        ```
        """))
    (tmp_path / "docs" / "a.md").write_text("# A heading\n[back](../README.md#title)\n"
                                            "[wrong](../README.md#nothing)\n")
    (tmp_path / "docs" / "b.md").write_text("# B\n")
    assert link_faults(tmp_path) == [
        "README.md: (#section-2) names no heading of README.md",
        "README.md: (docs/missing.md) names no file",
        "docs/a.md: (../README.md#nothing) names no heading of README.md",
        "README.md does not link docs/b.md",
    ]


def test_every_link_of_the_readme_and_the_pages_resolves():
    assert len(documents()) > 1
    assert link_faults(CLONE) == []
