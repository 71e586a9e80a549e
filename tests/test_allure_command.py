"""The "orvane-allure" command hands its arguments to the Allure command line."""

import json
import sys

from orvane import allure_command


def _only_search_path(monkeypatch, directory):
    # No Allure command line beside the interpreter either.
    monkeypatch.setattr(sys, "executable", str(directory / "python"))
    monkeypatch.setenv("PATH", str(directory))


def test_without_the_allure_command_line_it_says_so_and_fails(tmp_path, monkeypatch, capsys):
    _only_search_path(monkeypatch, tmp_path)
    assert allure_command.main(["generate", "res", "--clean", "-o", "allure-html"]) != 0
    assert "Allure command line" in capsys.readouterr().err


def test_arguments_reach_the_allure_command_line_unchanged(tmp_path, monkeypatch):
    log = tmp_path / "args.json"
    allure = tmp_path / "allure"
    allure.write_text(
        "#!{}\nimport json, sys\nopen({!r}, 'w').write(json.dumps(sys.argv[1:]))\n"
        "sys.exit(4)\n".format(sys.executable, str(log))
    )
    allure.chmod(0o755)
    _only_search_path(monkeypatch, tmp_path)
    args = ["generate", "r e's;&% $(x) \"q\"", "--clean", "-o", "allure-html"]
    assert allure_command.main(args) == 4
    assert json.loads(log.read_text()) == args
