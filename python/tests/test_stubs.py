"""The type stubs of the extension describe the extension: they parse, and
they name exactly the natives it defines, so that type checkers and editors
see every function and no function that is gone."""

import ast
from pathlib import Path

import zorvane
from zorvane import _zorvane

STUBS = Path(zorvane.__file__).with_name("_zorvane.pyi")


def stub_names(tree: ast.Module) -> set:
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.Assign):
            names.update(target.id for target in node.targets if isinstance(target, ast.Name))
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return names


def test_stubs_name_exactly_the_natives():
    tree = ast.parse(STUBS.read_text(), filename=str(STUBS))
    stubbed = {name for name in stub_names(tree) if not name.startswith("_")}
    native = {name for name in dir(_zorvane) if not name.startswith("_")}
    assert sorted(native - stubbed) == [], "natives without a stub"
    assert sorted(stubbed - native) == [], "stubs without a native"
