#!/usr/bin/env python3
"""krel-admin's manual page and its --help describe the same tool: the same commands, and
every option that --help names appears in the manual page (and the other way round)."""
import re
import subprocess
import sys


def help_commands_and_options(tool):
    text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
    commands = set(re.findall(r"^  ([a-z][a-z-]+) ", text, re.MULTILINE))
    options = set(re.findall(r"(--[a-z][a-z-]*)", text))
    return commands, options


def manual_commands_and_options(page):
    text = open(page, encoding="utf-8").read()
    section = text.split(".SH COMMANDS", 1)[1].split(".SH ", 1)[0]
    # Each command is the first word of the line after a ".TP".
    commands = set(re.findall(r"^\.TP\n\.B[I]? \"?([a-z][a-z-]+)", section, re.MULTILINE))
    options = set(o.replace("\\-", "-") for o in re.findall(r"((?:\\-){2}[a-z](?:[a-z]|\\-)*)", text))
    return commands, options


def main():
    tool, page = sys.argv[1], sys.argv[2]
    help_commands, help_options = help_commands_and_options(tool)
    manual_commands, manual_options = manual_commands_and_options(page)
    failures = []
    if help_commands != manual_commands:
        failures.append("commands only in --help: %s; only in the manual page: %s" % (
            sorted(help_commands - manual_commands), sorted(manual_commands - help_commands)))
    if help_options != manual_options:
        failures.append("options only in --help: %s; only in the manual page: %s" % (
            sorted(help_options - manual_options), sorted(manual_options - help_options)))
    if not help_commands:
        failures.append("no command found in --help")
    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    print("%d commands and %d options agree" % (len(help_commands), len(help_options)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
