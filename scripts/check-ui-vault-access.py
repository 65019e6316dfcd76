#!/usr/bin/env python3
"""Fails when a source file under ui/ or exchange/ reaches the vault's connection instead of the
session.

The window's parts and the readers and writers of exchange/ read and write the open vault only
through TKeyvaleVaultSession's named reads and the write it hands out (TKeyvaleVaultWrite), which
keep its busy state, its read-only refusal and its signals.

A file under ui/ may therefore not name the connection's types, get hold of the connection (the
session's Connection() or OpenConnection(), work handed the connection off the UI thread), call
the engine, include the headers of the SQL layer or call a routine of core/ by its global name
(as a window method of the same name would, to reach the one taking the connection).

exchange/ keeps files of its own (a shared file, the local e-mail settings) on connections of
its own, so its rule is narrower: it may not get hold of the vault's connection, neither from the
session nor from anything the session hands out.

Usage: check-ui-vault-access.py [source root]   (the folder holding ui/ and exchange/; default:
                                                 this one's parent)
       check-ui-vault-access.py --self-test     (the rules against known good and bad lines)
"""

import pathlib
import re
import sys
import tempfile

# Getting hold of the session's connection, in any folder.
SESSION_CONNECTION = (re.compile(r"\bOpenConnection\b|Connection\(\)|\bFDBConnection\b"),
                      "the session's connection")
WORK_WITH_CONNECTION = (
    re.compile(r"\b(RunInBackground|ReadVault|WriteVault|WriteAccountIcon)\b"),
    "work handed the connection (use a named session method, TKeyvaleVaultWrite or "
    "RunOffUiThread)")

# What a file of each folder may not name, each with why.
RULES = {
    "ui": [
        (re.compile(r"\bTKeyvaleSql(Connection|Statement|Transaction|ReadTransaction)\b"),
         "the connection and its statements"),
        (re.compile(r"sqlite3"), "the engine itself"),
        SESSION_CONNECTION,
        WORK_WITH_CONNECTION,
        (re.compile(r'#\s*include\s*[<"](KeyvaleSqlite|KeyvaleSqlBlob|KeyvaleDatabaseInternal)\.h[>"]'),
         "a header of the SQL layer"),
        (re.compile(r"(^|[^\w>])::Database[A-Z]\w*\s*\("),
         "a routine of core/ that takes the connection"),
    ],
    "exchange": [
        (re.compile(r"\bConnection\(\)|\bOpenConnection\b|\bFDBConnection\b"),
         "the vault's connection, from the session or what it hands out"),
        WORK_WITH_CONNECTION,
    ],
}

# Files that still reach the connection while the work that moves them goes on elsewhere; each
# maps to the rules' texts it is let off (None: all). Empty it as they move.
ALLOWED = {
    # The export still reads the vault on the connection its work off the UI thread is handed.
    "exchange/KeyvaleVaultExport.cpp": {WORK_WITH_CONNECTION[1]},
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".ui"}
LINE_COMMENT = re.compile(r"(^|\s)//.*$")


def code_of(line):
    """The line without its comment: a comment may name what the code may not."""
    return LINE_COMMENT.sub("", line)


def findings(root):
    found = []
    for folder, rules in RULES.items():
        base = root / folder
        if not base.is_dir():
            found.append(f"{base}: no such folder")
            continue
        for path in sorted(p for p in base.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()):
            relative = path.relative_to(root).as_posix()
            allowed = ALLOWED.get(relative, set())
            if allowed is None:
                continue
            in_block_comment = False
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                if in_block_comment:
                    if "*/" not in line:
                        continue
                    line = line.split("*/", 1)[1]
                    in_block_comment = False
                if "/*" in line and "*/" not in line.split("/*", 1)[1]:
                    line = line.split("/*", 1)[0]
                    in_block_comment = True
                code = code_of(line)
                for pattern, why in rules:
                    if why not in allowed and pattern.search(code):
                        found.append(f"{relative}:{number}: {why}: {line.strip()}")
    return found


def self_test():
    """Each rule catches its lines, and lets through what is no use of the connection."""
    caught = [
        "TKeyvaleSqlConnection* vault = nullptr;",
        "TKeyvaleSqlStatement rows(vault, sql);",
        "const TKeyvaleSqlTransaction transaction(vault);",
        "#include <sqlite3.h>",
        "sqlite3_db_status(handle, 0, &a, &b, 0);",
        "auto* vault = FSession.OpenConnection();",
        "DatabaseGroupGetCount(FSession.Connection(), id);",
        "auto* vault = window.DatabaseConnection();",
        "TKeyvaleModel model(*FDBConnection);",
        "FSession.RunInBackground<bool>([](auto& c, const std::atomic<bool>&) { return true; }, {});",
        "FSession.ReadVault([](auto& c) {});",
        '#include "KeyvaleSqlite.h"',
        '#  include "KeyvaleDatabaseInternal.h"',
        "return ::DatabaseGetGroupID(vault, name);",
        "(::DatabaseAccountModify (mode, vault, account));",
    ]
    passed = [
        "// The grid reads through the session, never TKeyvaleSqlConnection or OpenConnection.",
        "int TfrmKeyvaleMain::DatabaseGetGroupID(const QString& groupName)",
        "window.DatabaseEmptyRecycleBin();",
        "return FSession.GroupIDOf(groupName);",
        "FTarget.Session->RunOffUiThread<bool>([](const std::atomic<bool>&) { return true; }, {});",
        '#include "KeyvaleDatabase.h"',
        'const QString url = QStringLiteral("https://example.org//x");',
        "} catch (const TKeyvaleSqlError& error) {",
    ]
    # exchange/ may use connections of its own files, never the vault's.
    exchange_caught = [
        "TKeyvaleSqlConnection& vault = session.Connection();",
        "auto* vault = FSession.OpenConnection();",
        "DatabaseGetGroups(write.Connection());",
        "return FTarget->Connection();",
        "session.RunInBackground<int>([](TKeyvaleSqlConnection& c, auto&) { return 0; }, {});",
        "session.ReadVault([&](TKeyvaleSqlConnection& c) { Load(c); });",
        "session.WriteVault([&](TKeyvaleSqlConnection& c) { Save(c); });",
        "session.WriteAccountIcon(id, [&](TKeyvaleSqlConnection& c) { return true; });",
    ]
    exchange_passed = [
        "TKeyvaleSqlConnection FShared; // the shared file's own",
        "TKeyvaleSqlStatement rows(FShared, sql);",
        '#include "KeyvaleSqlite.h"',
        "DatabaseSetupLiteConnection(connection, fileName, QString(), keyText, false);",
        "bool TestPopConnection();",
        "QTcpSocket* socket = FServer->nextPendingConnection();",
        "TKeyvaleVaultWrite write(session);",
        "const std::optional<TKeyvaleEmailSettings> stored = session.EmailSettings();",
        "session.RunOffUiThread<bool>([](const std::atomic<bool>&) { return true; }, {});",
        "// Never the session's Connection() or OpenConnection().",
    ]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        views = root / "ui" / "views"
        views.mkdir(parents=True)
        for index, line in enumerate(caught + passed):
            (views / f"Case{index}.cpp").write_text(line + "\n", encoding="utf-8")
        exchange = root / "exchange"
        exchange.mkdir()
        for index, line in enumerate(exchange_caught + exchange_passed):
            (exchange / f"Case{index}.cpp").write_text(line + "\n", encoding="utf-8")
        # Every folder is checked, the window's too; a block comment hides what it holds.
        window = root / "ui" / "window"
        window.mkdir()
        (window / "KeyvaleMainIcons.cpp").write_text(caught[0] + "\n", encoding="utf-8")
        (window / "KeyvaleMain.h").write_text(
            "TKeyvaleSqlConnection* DatabaseConnection();\n", encoding="utf-8")
        (views / "Block.cpp").write_text("/* not\n TKeyvaleSqlConnection\n */ int x;\n",
                                         encoding="utf-8")
        (window / "Other.h").write_text(caught[0] + "\n", encoding="utf-8")
        reported = {f.split(":", 1)[0] for f in findings(root)}
    for index, line in enumerate(caught):
        if f"ui/views/Case{index}.cpp" not in reported:
            failures.append(f"not caught: {line}")
    for index, line in enumerate(passed, len(caught)):
        if f"ui/views/Case{index}.cpp" in reported:
            failures.append(f"caught wrongly: {line}")
    for index, line in enumerate(exchange_caught):
        if f"exchange/Case{index}.cpp" not in reported:
            failures.append(f"not caught in exchange/: {line}")
    for index, line in enumerate(exchange_passed, len(exchange_caught)):
        if f"exchange/Case{index}.cpp" in reported:
            failures.append(f"caught wrongly in exchange/: {line}")
    for name, expected in (("ui/window/KeyvaleMainIcons.cpp", True),
                           ("ui/window/KeyvaleMain.h", True), ("ui/views/Block.cpp", False),
                           ("ui/window/Other.h", True)):
        if (name in reported) != expected:
            failures.append(f"{name}: {'not caught' if expected else 'caught wrongly'}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = findings(root)
    for finding in found:
        print(finding)
    if found:
        print(f"{len(found)} use(s) of the vault's connection under ui/ or exchange/: go through "
              "the session.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
