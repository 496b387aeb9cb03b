#!/usr/bin/env python3
"""Judges the layout of changed lines of a C++ file against clang-format's, leaving the writer the
choice of where a long line wraps (scripts/check-format.sh runs it; see there).

    format-layout.py FILE UNWRAPPED LIMIT FIRST:LAST

FILE is the file as written and FIRST:LAST its changed lines; UNWRAPPED is what clang-format makes
of the whole file with no column limit, the includes left in their order and the comments as they
are, so that each line break there is one the layout requires (a brace, a statement, a table's
rows). Between every two tokens of the changed lines the two agree, but for where a line wraps:
- the spacing within a line is the same (trailing comments and table columns aside);
- where clang-format requires a line break there is one, indented as clang-format indents it,
  unless the writer keeps on one line what clang-format spreads over several: a call's arguments,
  a sum or a chain of calls, string literals side by side, a lambda's or a function's body;
- a line break where clang-format has none is the writer's, but not before an opening brace (a
  function's apart), not after a closing brace before else, while or catch, and not after a
  binary operator; a block's lines after its brace so wrapped are indented by 4 more than the
  brace's line, and a function's body so wrapped has its brace on a line of its own.
No changed line is wider than LIMIT columns, and a changed include stands in order among the
includes beside it, letter case counting or not. Prints one line per fault, FILE:LINE: what;
exits 1 when there is one.
"""

import sys
import unicodedata

INDENT = 4
QUALIFIERS = ("const", "override", "final", "noexcept", "volatile", "&")
CONTROL = ("if", "for", "while", "switch", "catch", "return", "constexpr")
OPERATORS = ("+", "-", "*", "/", "%", "&&", "||", "<<", ">>", "==", "!=", "<=", ">=", "<", ">", "?", "|", "&", "^")


def tokens(text):
    """The text as (gap, token, line) triples: the white space before each token, the token (a
    comment, a string or character literal, a word or number, or one other character) and the
    line it begins on. The last token is empty: the end of the text."""
    result = []
    i, line = 0, 1
    while True:
        start = i
        while i < len(text) and text[i] in " \t\r\n":
            i += 1
        gap = text[start:i]
        line += gap.count("\n")
        if i == len(text):
            result.append((gap, "", line))
            return result
        end = token_end(text, i)
        result.append((gap, text[i:end], line))
        line += text.count("\n", i, end)
        i = end


def token_end(text, i):
    """Where the token that begins at `i` ends."""
    if text.startswith("//", i):
        end = text.find("\n", i)
        return len(text) if end < 0 else end
    if text.startswith("/*", i):
        end = text.find("*/", i + 2)
        return len(text) if end < 0 else end + 2
    if text.startswith('R"', i):
        open_paren = text.find("(", i)
        closing = ")" + text[i + 2:open_paren] + '"'
        end = text.find(closing, open_paren)
        return len(text) if end < 0 else end + len(closing)
    # A quote after a digit separates digits (1'000); any other opens a literal.
    if text[i] == '"' or (text[i] == "'" and not (i > 0 and text[i - 1].isalnum())):
        j = i + 1
        while j < len(text) and text[j] != text[i] and text[j] != "\n":
            j += 2 if text[j] == "\\" else 1
        return min(j + 1, len(text))
    j = i
    while j < len(text) and (text[j].isalnum() or text[j] == "_"):
        j += 1
    return max(j, i + 1)


def is_word(token):
    return token[:1].isalpha() or token[:1] == "_"


def opening_parenthesis(written, at):
    """The token that opens the parenthesis closed at token `at`."""
    depth = 0
    while at >= 0:
        depth += {")": 1, "(": -1}.get(written[at][1], 0)
        if depth == 0:
            return at
        at -= 1
    return 0


def opens_function_body(written, at):
    """Whether the brace at token `at` opens a function's body (or a constructor's, after its
    initializers), whose brace may stand on a line of its own even where clang-format would write
    the whole function on one line."""
    i = at - 1
    while i >= 0 and written[i][1] in QUALIFIERS:
        i -= 1
    if i < 0 or written[i][1] != ")":
        return False
    i = opening_parenthesis(written, i)
    name = written[i - 1][1] if i > 0 else ""
    if not is_word(name):
        # operator<<, operator(): the word before the symbols names the function.
        j = i - 1
        while j > 0 and not is_word(written[j][1]) and written[j][1] not in (";", "{", "}"):
            j -= 1
        name = written[j][1] if written[j][1] == "operator" else ""
    return is_word(name) and name not in CONTROL


def opens_lambda(written, at):
    """Whether the brace at token `at` opens a lambda's body."""
    i = at - 1
    while i >= 0 and written[i][1] in QUALIFIERS + ("mutable",):
        i -= 1
    if i >= 0 and written[i][1] == ")":
        i = opening_parenthesis(written, i) - 1
    return i >= 0 and written[i][1] == "]"


def width(line):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def indent(gap):
    return len(gap) - gap.rfind("\n") - 1


def leading(line):
    return len(line) - len(line.lstrip(" "))


def ends_in_operator(line):
    stripped = line.rstrip()
    return any(stripped.endswith(" " + op) for op in OPERATORS)


def include_name(line):
    """What `line` includes, as it sorts; None for another line."""
    parts = line.split(None, 1)
    if len(parts) < 2 or parts[0] != "#include":
        return None
    return parts[1].strip()


def include_faults(lines, number):
    """An include on line `number` out of order with the includes beside it in its block, sorted
    either way round of letter case; the file's first include (its own header) is left out."""
    name = include_name(lines[number - 1])
    if name is None:
        return []
    first_include = next(i for i, line in enumerate(lines, 1) if include_name(line) is not None)
    found = []
    for other, before in ((number - 1, True), (number + 1, False)):
        if other < 1 or other > len(lines) or first_include in (other, number):
            continue
        neighbour = include_name(lines[other - 1])
        if neighbour is None:
            continue
        pair = (neighbour, name) if before else (name, neighbour)
        if pair[0].lower() > pair[1].lower() and pair[0] > pair[1]:
            found.append((number, f"{name} goes {'before' if before else 'after'} {neighbour}: includes are sorted"))
    return found


class Layout:
    """Walks the tokens of the file as written beside clang-format's, gap by gap."""

    def __init__(self, written_text, unwrapped_text):
        self.lines = written_text.split("\n")
        self.written = tokens(written_text)
        self.unwrapped = tokens(unwrapped_text)
        # Each open bracket: the bracket, the line it stands on, whether it opens a namespace, and
        # whether it is a lambda's or a function's body written on one line.
        self.opened = []
        # The token that closes each opening bracket.
        self.closing = {}
        stack = []
        for at, (_, token, _) in enumerate(self.written):
            if token in ("(", "[", "{"):
                stack.append(at)
            elif token in (")", "]", "}") and stack:
                self.closing[stack.pop()] = at
        # The bracket depth at which the writer's wrapping first parted from clang-format's in the
        # current statement: deeper lines are indented as the writer's wraps make them.
        self.parted = None

    def faults(self, first, last):
        if len(self.written) != len(self.unwrapped):
            return [(first, "clang-format writes more or less than white space here")]
        found = []
        previous = ""
        for at, ((gap, token, line), (plain, other, _)) in enumerate(zip(self.written, self.unwrapped)):
            # A statement ends with its semicolon or with the brace of its block; a brace followed
            # by more of an expression (a lambda's, a list's) does not end one.
            ended = previous == ";" or (previous == "}" and token not in (",", ")", "]", "}", ";", "."))
            if self.parted is not None and (len(self.opened) < self.parted or
                                            (ended and len(self.opened) <= self.parted)):
                self.parted = None
            fault = f"clang-format writes {other} here" if token != other else None
            if not fault and gap != plain:
                fault = self.gap_fault(at, gap, plain, previous)
            breaks = gap.count("\n")
            if fault and (first <= line <= last or first <= line - breaks <= last):
                found.append((line, fault))
            self.track(at, token, line)
            previous = token
        return found

    def gap_fault(self, at, gap, plain, previous):
        """What is wrong with the white space `gap` before token `at`, where clang-format has
        `plain`; None when it is the writer's choice. Notes where the wrapping parts."""
        token, line = self.written[at][1], self.written[at][2]
        breaks, required = gap.count("\n"), plain.count("\n")
        depth = len(self.opened)
        if breaks and gap.split("\n")[0]:
            return "spaces at the end of the line"
        if required and not breaks:
            # clang-format lays some calls out one argument to a line, breaks before every
            # operator of a sum or call of a chain whose part spans lines, between string literals
            # and in a lambda's or function's body, and puts the try of a function-try-block on a
            # line of its own: the writer may keep such a line whole.
            literals = previous[:1] == '"' and token[:1] == '"'
            kept = self.body_on_one_line(at) or any(entry[3] for entry in self.opened)
            if (previous in ("(", "[", ",") or token in (")", "]", ".", "try") or token in OPERATORS or literals
                    or kept):
                self.part(depth)
                return None
            return f"a line break belongs before {token}"
        if required and breaks > required:
            return "more blank lines than clang-format keeps"
        if required:
            if self.parted is None and indent(gap) != indent(plain):
                return f"indented by {indent(gap)}, clang-format indents by {indent(plain)}"
            return None
        if not breaks:
            # Trailing comments and table columns are aligned as the lines around them are; a
            # directive may be indented after its #; a braced initializer may follow its name.
            if (token.startswith("//") or (previous == "," and plain == " ") or previous == "#"
                    or (token == "{" and gap == "" and is_word(previous))):
                return None
            return f"spacing before {token}: clang-format writes {previous}{plain}{token}"
        # A line break clang-format does without: the writer's, where it may stand; what follows
        # it is indented by the writer's layout from here on.
        if token == "{" and (previous == ")" or is_word(previous)) and not opens_function_body(self.written, at):
            return "an opening brace stays on the line of what it opens"
        if previous == "}" and token in ("else", "while", "catch"):
            return f"{token} stays on the line of the closing brace"
        if ends_in_operator(self.lines[line - breaks - 1]):
            return "a wrapped line begins with its operator, not ends in it"
        if previous == "{" and opens_function_body(self.written, at - 1) and "\n" not in self.written[at - 1][0]:
            return "a function's opening brace stands on a line of its own"
        self.part(depth)
        if token == "{" and opens_function_body(self.written, at):
            return self.indent_fault(gap, self.block_indent())
        if token == "}" and self.opened:
            return self.indent_fault(gap, leading(self.lines[self.opened[-1][1] - 1]))
        if previous == "{" and self.block_brace(at - 1):
            return self.indent_fault(gap, leading(self.lines[self.opened[-1][1] - 1]) + INDENT)
        return None

    def body_on_one_line(self, at):
        """Whether the token at `at` opens a lambda's or a function's body that the writer keeps on
        one line."""
        end = self.closing.get(at)
        return (self.written[at][1] == "{" and end is not None and self.written[end][2] == self.written[at][2]
                and (opens_lambda(self.written, at) or opens_function_body(self.written, at)))

    def block_brace(self, at):
        """Whether the brace at token `at` opens a block (a body, a class), not a braced list."""
        before = self.written[at - 1][1] if at > 0 else ""
        tight = self.unwrapped[at][0] == "" and before not in ("(", "[", "{")
        return not tight and before not in ("=", ",", "(", "[", "{", "return")

    def part(self, depth):
        self.parted = depth if self.parted is None else min(self.parted, depth)

    def block_indent(self):
        """The indentation of a declaration in the innermost open block (namespaces do not indent)."""
        for bracket, line, namespace, _ in reversed(self.opened):
            if bracket == "{":
                return leading(self.lines[line - 1]) + (0 if namespace else INDENT)
        return 0

    @staticmethod
    def indent_fault(gap, expected):
        return None if indent(gap) == expected else f"indented by {indent(gap)}, the block's lines by {expected}"

    def track(self, at, token, line):
        if token in ("(", "[", "{"):
            before = [t for _, t, _ in self.written[max(0, at - 2):at]]
            namespace = token == "{" and ("namespace" in before or "extern" in before)
            self.opened.append((token, line, namespace, self.body_on_one_line(at)))
        elif token in (")", "]", "}") and self.opened:
            self.opened.pop()


def main():
    file, unwrapped_file, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
    first, last = (int(n) for n in sys.argv[4].split(":"))
    with open(file, encoding="utf-8") as f:
        written_text = f.read()
    with open(unwrapped_file, encoding="utf-8") as f:
        unwrapped_text = f.read()
    lines = written_text.split("\n")
    found = []
    for number in range(first, min(last, len(lines)) + 1):
        if width(lines[number - 1]) > limit:
            found.append((number, f"{width(lines[number - 1])} columns, more than {limit}"))
        found += include_faults(lines, number)
    found += Layout(written_text, unwrapped_text).faults(first, last)
    for line, what in sorted(set(found)):
        print(f"{file}:{line}: {what}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
